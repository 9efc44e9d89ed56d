/*
 * Finds once per process which forms of the bulk scans can run here and hands out their kernel
 * tables. The portable form is listed unconditionally; x86 builds add SSE2, then the wider forms
 * whose processor checks pass. Both lookups rest on that list: line_kernels() takes its last
 * entry, and kernels_of() gives nullptr for a form not in it.
 */
#include "vector_forms.h"

#include <array>

#include "line_kernels.h"

namespace text_streams {

namespace {

#if defined(DOSTEXT_X86_FORMS)
// What each wide form's file is built for (CMakeLists.txt); the processor
// and the system (which must save the wide registers) report each of them.
bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

bool processor_has_avx512() {
  __builtin_cpu_init();
  // The AVX-512 kernels also use bit deposit, bit extract and popcount instructions, which the
  // AVX2 check covers.
  return processor_has_avx2() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
}
#endif

// The forms this processor runs, narrowest first.
struct FormList {
  // Slots past count hold zero, which reads as portable, so readers must stop at count.
  std::array<VectorForm, 4> forms{};
  std::size_t count = 0;
};

FormList find_forms() {
  FormList list;
  list.forms[list.count++] = VectorForm::portable;
#if defined(DOSTEXT_X86_FORMS)
  list.forms[list.count++] = VectorForm::sse2;
  if (processor_has_avx2()) list.forms[list.count++] = VectorForm::avx2;
  if (processor_has_avx512()) list.forms[list.count++] = VectorForm::avx512;
#endif
  return list;
}

const FormList& forms() {
  // Static because available_forms() returns a span into this array.
  static const FormList list = find_forms();
  return list;
}

// Does not check that the processor can run the form, so callers pass only listed ones.
const LineKernels& table_of(VectorForm form) {
  switch (form) {
#if defined(DOSTEXT_X86_FORMS)
    case VectorForm::sse2:
      return kernels::sse2_kernels;
    case VectorForm::avx2:
      return kernels::avx2_kernels;
    case VectorForm::avx512:
      return kernels::avx512_kernels;
#endif
    default:
      return kernels::portable_kernels;
  }
}

}  // namespace

const char* form_name(VectorForm form) {
  switch (form) {
    case VectorForm::portable:
      return "portable";
    case VectorForm::sse2:
      return "sse2";
    case VectorForm::avx2:
      return "avx2";
    case VectorForm::avx512:
      return "avx512";
  }
  return "unknown";
}

std::span<const VectorForm> available_forms() { return {forms().forms.data(), forms().count}; }

const LineKernels* kernels_of(VectorForm form) {
  for (VectorForm available : available_forms()) {
    if (available == form) return &table_of(form);
  }
  return nullptr;
}

const LineKernels& line_kernels() {
  static const LineKernels& chosen = table_of(available_forms().back());
  return chosen;
}

}  // namespace text_streams

#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into fuzz/corpus/.

Each seed is built here from a readable description, so the corpus can be
checked and regenerated: python3 fuzz/make_seeds.py. The layouts are those
stated at the head of each target's source.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
seeds = {}


def seed(target, name, data):
    seeds.setdefault(target, {})[name] = bytes(data)


# --- text_streams_fuzz: flags, operations, pieces, file bytes ---------------
DOS, DROP, CRLF = 0, 1, 2
GET, READ, PEEK, CHUNK, CHUNK255 = 0, 1, 2, 3, 4


def text_seed(rule, ops, pieces, raw, writer=False, repeats=0):
    out = bytearray([rule | (4 if writer else 0) | (repeats << 3), len(ops)])
    for kind, value in ops:
        out += bytes([kind | ((value >> 8) << 3), value & 0xFF])
    out.append(len(pieces))
    for length in pieces:
        out += struct.pack('<H', length)
    return out + raw


seed('text_streams_fuzz', 'empty', b'')
seed('text_streams_fuzz', 'dos_lines', text_seed(DOS, [], [], b'one\r\ntwo\rthree\nlast'))
seed('text_streams_fuzz', 'crlf_across_pieces',
     text_seed(DOS, [(GET, 0), (CHUNK255, 0)], [3, 1], b'ab\r\ncd\r\r\nz\r'))
seed('text_streams_fuzz', 'ctrl_z_in_second_piece',
     text_seed(DOS, [(READ, 2), (PEEK, 1)], [4], b'abc\r\x1a\r\nlater'))
seed('text_streams_fuzz', 'drop_every_cr',
     text_seed(DROP, [(GET, 0)], [2], b'a\r\r\nb\rc\x1ad'))
seed('text_streams_fuzz', 'crlf_only_keeps_26',
     text_seed(CRLF, [(READ, 5), (CHUNK, 9)], [1], b'\r\n\x1a\x1a\r\nx\r'))
seed('text_streams_fuzz', 'long_lines',
     text_seed(DOS, [(CHUNK255, 0), (CHUNK, 2047), (PEEK, 300)], [250, 2100],
               b'a' * 254 + b'\r\n' + b'b' * 255 + b'\r\n' + b'c' * 600 + b'\n' + b'd' * 3000 + b'\r'))
seed('text_streams_fuzz', 'nul_and_high_bytes',
     text_seed(DOS, [(CHUNK, 4)], [], b'\x00\xff\x80\r\n\x00\n'))
seed('text_streams_fuzz', 'writer_many_blocks',
     text_seed(DOS, [(GET, 1), (READ, 0)], [5], b'line\nmore\r\n\n' * 400, writer=True, repeats=31))
seed('text_streams_fuzz', 'writer_by_byte',
     text_seed(DROP, [(GET, 0), (GET, 1)], [1, 1, 1], b'\n\na\nb', writer=True))


# --- tolvex_decode_fuzz: command-line flags, then the compressed file -------
class Bits:
    """Bits in the order the decoder reads them: bit 0 of each byte first."""

    def __init__(self):
        self.bits = []

    def add(self, *bits):
        self.bits.extend(bits)
        return self

    def byte(self, value):
        return self.add(*[(value >> k) & 1 for k in range(8)])

    def tobytes(self):
        out = bytearray()
        for k in range(0, len(self.bits), 8):
            group = self.bits[k:k + 8]
            out.append(sum(bit << n for n, bit in enumerate(group)))
        return bytes(out)


def header(count, password=None):
    if password is None:
        return bytes([0]) + struct.pack('>I', count)
    field = bytes(int(f'{c:08b}'[::-1], 2) for c in password.encode()) + b'\0'
    return bytes([3]) + struct.pack('>I', count) + field


ONE_ARG, TWO_ARGS, THREE_ARGS, STANDARD_INPUT = 0, 1, 2, 3


def tolvex_seed(name, arguments, password_index, data):
    seed('tolvex_decode_fuzz', name, bytes([arguments | (password_index << 2)]) + data)


literal = Bits().add(*[1] * 257)
for c in b'hi\n':
    literal.byte(c)
tolvex_seed('all_escape_literals', TWO_ARGS, 0, header(3) + literal.tobytes())
# The first tree: root 257, escape on 0, node 258 holding 0x65 and 0x74.
example = Bits().add(0, 1, 0, 1).byte(0x65).add(1).byte(0x74).add(*[1] * 256)
example.add(1, 0).add(1, 1).add(0).byte(ord('!'))
tolvex_seed('example_tree', ONE_ARG, 0, header(3) + example.tobytes())
# Context tree for 'a' with two leaves; the rest escape alone.
context = Bits().add(1)
for c in range(256):
    if c == ord('a'):
        context.add(0, 1, 1).byte(ord('b'))
    else:
        context.add(1)
context.byte(ord('a')).add(1).add(0).byte(ord('c'))
tolvex_seed('context_tree', TWO_ARGS, 0, header(3) + context.tobytes())
tolvex_seed('password_right', THREE_ARGS, 1, header(3, 'pw') + literal.tobytes())
tolvex_seed('password_wrong', THREE_ARGS, 2, header(3, 'pw') + literal.tobytes())
tolvex_seed('password_missing', TWO_ARGS, 0, header(3, 'pw') + literal.tobytes())
tolvex_seed('password_cut', THREE_ARGS, 1, header(3, 'pw')[:6])
tolvex_seed('password_empty', THREE_ARGS, 0, header(3, '') + literal.tobytes())
tolvex_seed('count_zero_runs_out', TWO_ARGS, 0, header(0) + literal.tobytes())
tolvex_seed('empty', TWO_ARGS, 0, b'')
tolvex_seed('count_cut', TWO_ARGS, 0, b'\0\0\1')
tolvex_seed('ends_in_trees', TWO_ARGS, 0, header(5) + b'\xff' * 10)
tolvex_seed('crlf_and_26', TWO_ARGS, 0, header(4) + b'\xff' * 32 + b'\r\n\x1a\r\r\n')
deep = Bits().add(*[0] * 400).add(1)
for k in range(400):
    deep.add(1).byte(k & 0xFF)
deep.add(*[1] * 256).add(*[0] * 400)
# Long enough for the decoder's lookup tables: literal bytes, and two-bit codes.
long_literal = Bits().add(*[1] * 257)
for k in range(1000):
    long_literal.byte(ord('\n') if k % 50 == 49 else ord('x'))
tolvex_seed('long_literal_stream', TWO_ARGS, 0, header(1000) + long_literal.tobytes())
two_bit = Bits().add(0, 1, 0, 1).byte(0x65).add(1).byte(0x74).add(*[1] * 256)
for k in range(3000):
    two_bit.add(1, (k * 7 // 3) & 1)
tolvex_seed('long_two_bit_codes', TWO_ARGS, 0, header(3000) + two_bit.tobytes() + b'\xff')
# Standard input in pieces: the buffered input ends inside a code.
pieces = [33, 1, 2, 40, 7]
tolvex_seed('standard_input_in_pieces', STANDARD_INPUT, 0,
            bytes([len(pieces)]) + b''.join(struct.pack('<H', n) for n in pieces) +
            header(3000) + two_bit.tobytes() + b'\xff')
tolvex_seed('standard_input_literals', STANDARD_INPUT, 0,
            bytes([2]) + struct.pack('<HH', 100, 300) + header(1000) + long_literal.tobytes())
tolvex_seed('deep_tree', TWO_ARGS, 0, header(2) + deep.tobytes())
# Count 0 over a few KiB: the fuzz build decodes blocks of 256 bytes or more in
# guessed parts. One shift by a 9-bit literal (after byte 255, whose tree
# is its escape and one byte) puts every later guess one bit off, so a part
# is never met.
tolvex_seed('parts_literals', TWO_ARGS, 0, header(0) + long_literal.tobytes())
tolvex_seed('parts_two_bit_codes', ONE_ARG, 0, header(0) + two_bit.tobytes())
shifted = Bits().add(*[1] * 256).add(0, 1, 1).byte(ord('Z'))
for k in range(2400):
    shifted.byte(0xFF if k == 500 else (k * 37 % 64) << 1)
    if k == 500:
        shifted.add(0)
tolvex_seed('parts_never_met', TWO_ARGS, 0, header(0) + shifted.tobytes())


# --- shell_quoting_fuzz: flags, name, byte 0, text ---------------------------
def shell_seed(name, flags, file_name, text):
    seed('shell_quoting_fuzz', name, bytes([flags]) + file_name + b'\0' + text)


shell_seed('plain', 0, b'notes.txt', b'one\r\ntwo\n')
shell_seed('quote_and_marker', 0, b"it's", b"a\n//E*O*F it's//\n//E*O*F it's//+\nz")
shell_seed('expansions', 0, b'$(x)`y`$HOME', b'$HOME `date`\n')
shell_seed('dos_path', 0, b'dir\\file.txt', b'x\n')
shell_seed('trailing_backslash', 0, b'a\\', b'\n')
shell_seed('backslash_before_quote', 0, b'a\\"b\\$c\\\\', b'')
shell_seed('blanks', 0, b'a  b ', b'no line end')
shell_seed('option_like', 0, b'-n', b'x\ry\x1aafter')
shell_seed('metacharacters', 0, b'~x#*?[a]|&;<>()!{}=%', b'\n\n')
shell_seed('high_bytes', 0, b'\xc3\xa9t\xe9', b'\xff\x00\n')
shell_seed('control_byte', 0, b'a\nb', b'x\n')
shell_seed('whole_run_three_copies', 1 | (2 << 1), b'unused', b'line\r\n//E*O*F \n')
shell_seed('whole_run_marker', 1, b'unused', b'//E*O*F /dev/shm/x//\n')


# --- kob_archive_fuzz: flags, names, member file, archive ---------------------
A, E, L, V, D, U = range(6)
NO_ARCHIVE, OLD_BACKUP, LEFTOVER_TEMP = 8, 16, 32


def kob_seed(name, command, names, archive, member=b'', flags=0):
    out = bytearray([command | flags, len(names)])
    for entry in names:
        out += bytes([entry]) if command == U else entry + b'\0'
    out += struct.pack('<H', len(member)) + member
    seed('kob_archive_fuzz', name, out + archive)


def member(name, lines):
    text = b''.join(line + b'\r\n' for line in lines)
    return b'<KOB>' + name + b':\t' + str(len(lines)).encode() + b' lines\r\n' + text


two = member(b'notes.txt', [b'alpha', b'beta']) + member(b'b.txt', [b'<KOB>x:\t9 lines'])
kob_seed('list', L, [], two + b'stray\r\n')
kob_seed('view_named', V, [b'B', b'notes'], two)
kob_seed('view_truncated', V, [b''], b'<KOB>t:\t3 lines\r\nonly\r\n')
kob_seed('list_truncated', L, [], b'<kob>t:\t3 lines\nonly\n')
kob_seed('extract_named', E, [b'notes'], two)
kob_seed('extract_all_paths', A, [],
         member(b'sub/in.txt', [b'x']) + member(b'../up', [b'y']) + member(b'a:\\drive', [b'z']) +
         member(b'nodir/f', [b'w']) + member(b'sub', []) + member(b'ro.txt', [b'r']) +
         b'<KOB>no colon 1 lines\r\n' + member(b'A.KOB', [b'self']))
kob_seed('extract_missing', A, [], b'', flags=NO_ARCHIVE)
kob_seed('delete', D, [b'NOTES'], two + b'stray\n', flags=OLD_BACKUP)
kob_seed('delete_truncated', D, [b'b'], two + b'<KOB>cut:\t-1 lines\r\n', flags=LEFTOVER_TEMP)
kob_seed('delete_new', D, [], b'', flags=NO_ARCHIVE | OLD_BACKUP)
kob_seed('update_replace', U, [0, 2], member(b'm.txt', [b'old']) + two, member=b'new\r\nlast', flags=OLD_BACKUP)
kob_seed('update_new_archive', U, [0, 3, 4, 6], b'', member=b'a' * 300 + b'\n\x1aafter', flags=NO_ARCHIVE)
kob_seed('update_self', U, [3, 5, 7], two, member=b'\n')
kob_seed('counts', L, [],
         b'<KOB>n:\t+2 lines\r\na\r\nb\r\n<KOB>z:\tx lines\r\n<KOB>big:\t65538 lines\r\n1\r\n2\r\n'
         b'<KOB>sp ace:\t 1 lines\r\n' + b'q' * 600 + b'\r\n')


# --- tolvpack_round_trip_fuzz: flags, [caps], text ---------------------------
PROGRAM, LIBRARY_SMALLEST, LIBRARY_EVERY_SEEN = 0, 2, 3


def pack_seed(name, mode, text, password_index=None, first=0, context=0, nodes=0, parts=None):
    flags = mode
    if password_index is not None:
        flags |= 4 | (password_index << 3)
    caps = bytes([first, context]) + struct.pack('<H', nodes) if mode == LIBRARY_EVERY_SEEN else b''
    if parts is not None:
        # parts: (threads 1..4, part size 2..257, read as a file with the CR LF rule)
        threads, size, as_file = parts
        flags |= 4 | ((threads - 1) << 3) | (32 if as_file else 0)
        caps = bytes([size - 2])
    seed('tolvpack_round_trip_fuzz', name, bytes([flags]) + caps + text)


prose = b'In the beginning was the text,\r\nand the text was short.\r\n' * 8
pack_seed('program_prose', PROGRAM, prose)
pack_seed('program_empty', PROGRAM, b'')
pack_seed('program_password_X', PROGRAM, b'a\r\nb', password_index=1)
pack_seed('program_password_line_ends', PROGRAM, prose[:40], password_index=2)
pack_seed('program_line_ends_and_26', PROGRAM, b'\r\r\n\x1a\rX\n\n\r')
pack_seed('library_every_byte', LIBRARY_SMALLEST, bytes(range(256)) * 2)
pack_seed('library_run', LIBRARY_SMALLEST, b'a' * 3000 + b'b')
pack_seed('library_one_byte', LIBRARY_SMALLEST, b'z')
pack_seed('library_empty', LIBRARY_SMALLEST, b'')
pack_seed('parts_file_line_ends', LIBRARY_SMALLEST, prose + b'\r\r\n\r' * 20, parts=(3, 5, True))
pack_seed('parts_memory', LIBRARY_SMALLEST, prose + bytes(range(256)), parts=(4, 2, False))
pack_seed('parts_one_thread', LIBRARY_SMALLEST, prose, parts=(1, 17, True))
pack_seed('every_seen_all_literal', LIBRARY_EVERY_SEEN, prose, first=0, context=0, nodes=0)
pack_seed('every_seen_small_trees', LIBRARY_EVERY_SEEN, prose + bytes(range(256)), first=20, context=3, nodes=0)
pack_seed('every_seen_node_limit', LIBRARY_EVERY_SEEN, bytes(range(256)) * 3, first=255, context=255, nodes=10)


def main():
    for target, files in seeds.items():
        directory = os.path.join(HERE, 'corpus', target)
        os.makedirs(directory, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(directory, name), 'wb') as f:
                f.write(data)
    print(sum(len(f) for f in seeds.values()), 'seeds written', file=sys.stderr)


if __name__ == '__main__':
    if sys.argv[1:] in (['--help'], ['-h']):
        print(__doc__.strip())
        print('\nusage: fuzz/make_seeds.py [--help]')
        sys.exit(0)
    if sys.argv[1:]:
        print('make_seeds.py: unknown arguments:', ' '.join(sys.argv[1:]), file=sys.stderr)
        print('usage: fuzz/make_seeds.py [--help]', file=sys.stderr)
        sys.exit(2)
    main()

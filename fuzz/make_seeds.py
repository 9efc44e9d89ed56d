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


def main():
    for target, files in seeds.items():
        directory = os.path.join(HERE, 'corpus', target)
        os.makedirs(directory, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(directory, name), 'wb') as f:
                f.write(data)
    print(sum(len(f) for f in seeds.values()), 'seeds written', file=sys.stderr)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/seeds/<target>/.

Every seed is made here from bytes written by hand: small programs, a boot sector, scripts, an
extension file, signature-name files and command lines. Inputs kept because they showed a fault
are added to the seed folders by hand and are not made by this script.
Run it from anywhere: python3 tests/fuzz/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")


def put(target, name, data):
    folder = os.path.join(SEEDS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- single-file scanner: byte 1 chooses the claimed size, byte 2 the options ---------------

def scan(name, body, size_mode=0, options=0):
    put("scan_file", name, bytes([size_mode, options]) + body)


# A COM program that prints a line and ends.
hello_com = bytes.fromhex("B409BA0C01CD21B8004CCD21") + b"Hello there!$"

# A COM program whose first jump leads to code appended at its end: the code finds its own
# offset with a call, searches for *.COM files and jumps back to the original start.
host = bytes.fromhex("B409BA0C01CD21B8004CCD21") + b"Host program$" + b"\x90" * 200
tail_code = bytes.fromhex(
    "E800005D81ED0301"      # call next; pop bp; sub bp, 0103
    "B44E"                  # mov ah, 4E (find first)
    "B90700"                # mov cx, 7
    "8D962001"              # lea dx, [bp+0120]
    "CD21"                  # int 21
    "7210"                  # jc done
    "B8023DBA9E00CD21"      # open the found file
    "93B43FB90300CD21"      # xchg ax, bx; read 3 bytes
    "B43ECD21"              # close
    "BF0001C3"              # mov di, 0100; ret
) + b"*.COM\x00"
appender = bytes([0xE9]) + struct.pack("<H", len(host) - 3) + host[3:] + tail_code

# An MZ program: a 32-byte header, no relocations, entry at offset 0 of the code.
def mz(code, reloc_offset=0x1C, new_header=0, extra=b""):
    total = 32 + len(code) + len(extra)
    header = struct.pack("<2sHHHHHHHHHHHHH", b"MZ", total % 512, (total + 511) // 512, 0, 2,
                         0x10, 0xFFFF, 0, 0x100, 0, 0, 0, reloc_offset, 0)
    header += b"\x00" * (32 - len(header))
    return header + code + extra

exe_code = bytes.fromhex("0E1FBA0E00B409CD21B8014CCD21") + b"MZ program here$"
plain_exe = mz(exe_code)

# An MZ stub whose header points to a new-style header at 0x80.
stub = mz(exe_code, reloc_offset=0x40)
stub = bytearray(stub + b"\x00" * (0x80 - len(stub)))
stub[0x3C:0x40] = struct.pack("<I", 0x80)
new_style = bytes(stub) + b"PE\x00\x00" + b"\x4C\x01\x01\x00" + b"\x00" * 56

# A boot sector: jump over a BPB of a 1.44 MB floppy, code that reads a sector through
# INT 13h, a message and the closing 55 AA.
bpb = (b"VXMRBOOT" + struct.pack("<HBHBHHBHHHLL", 512, 1, 1, 2, 224, 2880, 0xF0, 9, 18, 2, 0, 0)
       + b"\x00\x00\x29" + b"\x12\x34\x56\x78" + b"NO NAME    " + b"FAT12   ")
boot_code = bytes.fromhex(
    "FA33C08ED0BC007CFB"    # cli; xor ax,ax; mov ss,ax; mov sp,7C00; sti
    "0E1F"                  # push cs; pop ds
    "B80102BB0005B90100BA0000CD13"  # read one sector to 0:0500
    "BE807CAC0AC07406B40ECD10EBF5"  # print the message
    "32E4CD16CD19"          # wait for a key; reboot
)
boot = bytes.fromhex("EB3C90") + bpb
boot += boot_code
boot += b"\x00" * (0x80 - len(boot)) + b"Not a system disk, press a key\x00"
boot += b"\x00" * (510 - len(boot)) + b"\x55\xAA"

vbs = (b"' housekeeping script\r\n"
       b"Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
       b"Set ws = CreateObject(\"WScript.Shell\")\r\n"
       b"For Each f In fso.GetFolder(\".\").Files\r\n"
       b"  If LCase(fso.GetExtensionName(f.Name)) = \"vbs\" Then fso.CopyFile WScript.ScriptFullName, f.Path\r\n"
       b"Next\r\n"
       b"ws.RegWrite \"HKCU\\Software\\Test\\Run\", 1\r\n")

mirc = (b"[script]\r\n"
        b"n0=on 1:JOIN:#:{\r\n"
        b"n1=  if ($nick != $me) { /dcc send $nick c:\\mirc\\readme.txt }\r\n"
        b"n2=}\r\n"
        b"n3=on 1:TEXT:*hello*:#:/msg $nick hi\r\n")

shell = (b"#!/bin/sh\n"
         b"# copies itself next to every script it finds\n"
         b"for f in *.sh; do\n"
         b"  [ \"$f\" = \"$0\" ] || cp \"$0\" \"$f\"\n"
         b"done\n"
         b"echo done\n")

scan("com_hello", hello_com)
scan("com_appender", appender)
scan("com_appender_shrunk", appender, size_mode=40)
scan("com_generic_names", appender, options=1)
scan("exe_plain", plain_exe)
scan("exe_new_style_header", new_style)
scan("exe_trace", plain_exe, options=4)
scan("boot_sector", boot)
scan("vbs_script", vbs)
scan("mirc_script", mirc)
scan("shell_script", shell)
# A COM program that holds the bytes of a row of the built-in signature table, so that the
# finding's size-and-feature suffix is worked out; it also searches and writes files.
row = bytes.fromhex("077509B409BA8901CD21CD20B44E")
writer = bytes.fromhex("B440B9E803BA0001CD21" "B43ECD21" "B8004CCD21")
scan("com_signature_row", bytes.fromhex("EB10") + b"\x90" * 16 + row + writer + tail_code)
# A boot sector that holds a boot-sector row of the table.
scan("boot_signature_row", boot[:0x60] + bytes.fromhex("FBCD13CD122D04") + boot[0x67:])

# A file of more than 8 KB that starts with a call: the scanner also reads its tail.
big = bytes.fromhex("E8FD1F") + bytes((i * 7) & 0xFF for i in range(9000)) + tail_code
scan("call_start_large", big)
scan("call_start_large_grown", big, size_mode=200)

# --- the DOS signature extension file ----------------------------------------------------

def dse_line(pattern, name):
    return pattern.ljust(28).encode() + b" " + name.encode() + b"\r\n"

header = b"; extension rows for the tests\r\n;\r\n"
put("dos_signature_ext", "rows",
    header + dse_line("B4 4E CD 21 72 10", "Finder.A") + dse_line("e800005d81ed", "Delta.B")
    + dse_line("FA33C08ED0BC007C", ".Loader") + b"\r\n" + dse_line("CD13 ; no", "Comment"))
put("dos_signature_ext", "duplicate",
    header + dse_line("B44ECD217210", "First") + dse_line("B44ECD217210AA", "Second"))
put("dos_signature_ext", "bad_pair", header + dse_line("B4 4G CD 21", "Bad.Pair"))
put("dos_signature_ext", "ctrl_z_end",
    dse_line("8CC8 8ED8 BA", "Segs") + b"\x1a" + dse_line("0102030405", "Hidden"))
put("dos_signature_ext", "odd_digits", dse_line("ABC", "Odd") + dse_line("   F", "Lone"))

# --- signature-name files: control byte, key line, file ------------------------------------

PAIRS = ["er", "in", "an", "on", "re", "at", "ra", "ir", "us", "or", "en", "te", "ar", "st",
         "ti", "es", "ro", "al", "ic", "le", "ne", "ri", "ve", "it", "ol", "de", "ma", "co", "ll"]
VERSION = "Internal DB Version 6.202302 # "


def pack(name):
    out = bytearray()
    i = 0
    while i < len(name):
        for code, pair in enumerate(PAIRS, 1):
            if name.startswith(pair, i):
                out.append(code)
                i += 2
                break
        else:
            out.append(ord(name[i]))
            i += 1
    return out


def name_line(name, k):
    b = pack(name)
    m = len(b)
    b = bytearray(((x ^ (i + 1) ^ m) & 0xFF) for i, x in enumerate(b))
    b = bytearray((k - x - 1) & 0xFF for x in b)
    return ("%02X" % k + "".join("%02X" % x for x in b)).encode()


def signame_file(records, version=VERSION + "seed"):
    lines = [b"Signature names for the tests", version.encode()]
    for i, (key, name) in enumerate(records):
        lines += [key.encode(), name_line(name, (0x33 + 17 * i) & 0xFF)]
    return b"\r\n".join(lines) + b"\r\n"


records = [("TestSignatur//" + VERSION, VERSION), ("H16=1A2B H8=3C4D", "Stealth.Resident"),
           ("on 1:JOIN:#", "IRC.Joiner"), ("CreateObject", "VBS.LoveLetter.Var")]
good = signame_file(records)
put("signame_file", "qxv_hit", b"\x00" + b"H16=1A2B H8=3C4D\n" + good)
put("signame_file", "irc_self_test", b"\x01" + ("TestSignatur//" + VERSION).encode() + b"\n" + good)
put("signame_file", "wsm_size_suffix", b"\x02" + b"CreateObject\n" + good)
put("signame_file", "unknown_high_score", b"\xF2" + b"NoSuchKey\n" + good)
put("signame_file", "wrong_version", b"\x00" + b"H16=1A2B H8=3C4D\n"
    + signame_file(records, version="Internal DB Version 5.1 # old"))
broken = good.replace(name_line("Stealth.Resident", 0x33 + 17), b"33XY00")
put("signame_file", "bad_hex_in_record", b"\x00" + b"H16=1A2B H8=3C4D\n" + broken)
put("signame_file", "round_trip_name", b"\x01" + b"some key\n" + b"Intern.Stealth\r\n")

# --- command line: options variable, then the arguments, separated by 0 bytes -------------

def command(name, variable, *args):
    put("command_line", name, b"\x00".join([variable.encode()] + [a.encode() for a in args]))


command("paths_and_options", "-log -warn", ".", "/srv/dos", "-noheur")
command("xdir_quoted", "", "-xdir=\"old games,tmp dir\",\"a\"\"b\"", ".")
command("quarantine", "-copy=/tmp/q", "-move:/tmp/m", "/home/me", "-dep", "-debug-")
command("help", "", "-?")
command("hidden", "-blimpo", "-Wodge", ".")
command("long_line", "-logall " * 20, *(["/a/very/long/path/name"] * 12))

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the seed corpus of the fuzz targets into corpus/<target>/.

Run once after changing a seed; the files it writes are committed. The
station scripts are turns: W (server units to wait for in its low nibble),
L, then L bytes (see fuzz_station.h).
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SOH, STX, ETX, EOT, ENQ, ACK, DLE, NAK, CAN = 1, 2, 3, 4, 5, 6, 0x10, 0x15, 0x18


def turn(units, data, delay_steps=0):
    """A turn; more than 255 bytes go on in turns that wait for nothing."""
    out = bytes([delay_steps << 4 | units, min(len(data), 255)]) + data[:255]
    for at in range(255, len(data), 255):
        out += bytes([0, len(data[at:at + 255])]) + data[at:at + 255]
    return out


def esc(units):
    return bytes([0xD0 | units])


def drop(units):
    return bytes([0xE0 | units])


def silence(units):
    return bytes([0xF0 | units, 0])


def file_bytes(size):
    return bytes((i * 37 + 11) & 0xFF for i in range(size))


def data_packets(data):
    out = b""
    for at in range(0, len(data), 256):
        chunk = data[at:at + 256]
        out += bytes([STX, len(chunk) & 0xFF]) + chunk
    return out


def header(name, size, date=b""):
    payload = name + b"\0" + str(size).encode() + b"\0" + (date + b"\0" if date else b"")
    return bytes([SOH, len(payload)]) + payload


def summed_packets(data):
    """YAPP-C data packets: each ends in the sum of its data bytes."""
    out = b""
    for at in range(0, len(data), 256):
        chunk = data[at:at + 256]
        out += bytes([STX, len(chunk) & 0xFF]) + chunk + bytes([sum(chunk) & 0xFF])
    return out


def resume(held, checksums):
    payload = b"R\0" + str(held).encode() + b"\0" + (b"C\0" if checksums else b"")
    return bytes([NAK, len(payload)]) + payload


def text(t):
    return bytes([DLE, len(t)]) + t


# yapp_send_fuzz: the options byte picks the file size (index 6: 700 bytes).
SEND = {
    "download-700": bytes([6]) + turn(1, bytes([ACK, 1])) + turn(1, bytes([ACK, 2]))
    + turn(4, bytes([ACK, 3])) + turn(1, bytes([ACK, 4])),
    "download-without-header": bytes([2]) + turn(1, bytes([ACK, 2])) + turn(2, bytes([ACK, 3]))
    + turn(1, bytes([ACK, 4])),
    "download-empty-file": bytes([0]) + turn(1, bytes([ACK, 1])) + turn(1, bytes([ACK, 2]))
    + turn(1, bytes([ACK, 3])) + turn(1, bytes([ACK, 4])),
    "station-not-ready": bytes([6]) + turn(1, bytes([NAK, 4]) + b"busy"),
    "station-cancels-in-data": bytes([7]) + turn(1, bytes([ACK, 1])) + turn(1, bytes([ACK, 2]))
    + turn(2, bytes([CAN, 0])) + turn(2, bytes([ACK, 5])),
    "text-and-restart": bytes([3]) + turn(1, text(b"hello")) + turn(1, bytes([ENQ, 2]))
    + turn(1, bytes([ACK, 1])) + turn(1, bytes([ACK, 2])) + turn(2, bytes([ACK, 3]))
    + turn(1, bytes([ACK, 4])),
    "operator-escapes": bytes([6]) + turn(1, bytes([ACK, 1])) + esc(1) + esc(1),
    "silent-then-ready": bytes([1]) + silence(1) + turn(3, bytes([ACK, 1])),
    "read-fails": bytes([0x0E]) + turn(1, bytes([ACK, 1])) + turn(1, bytes([ACK, 2]))
    + turn(2, bytes([ACK, 5])),
    "drop-in-header": bytes([6]) + turn(1, bytes([ACK, 1])) + drop(1),
    # Options 0x10: extended YAPP.
    "extended-checksums": bytes([0x16]) + turn(1, bytes([ACK, 1])) + turn(1, bytes([ACK, ACK]))
    + turn(4, bytes([ACK, 3])) + turn(1, bytes([ACK, 4])),
    "extended-resume": bytes([0x16]) + turn(1, bytes([ACK, 1])) + turn(1, resume(300, True))
    + turn(3, bytes([ACK, 3])) + turn(1, bytes([ACK, 4])),
    "extended-resume-at-end": bytes([0x12]) + turn(1, bytes([ACK, 1])) + turn(1, resume(100, False))
    + turn(1, bytes([ACK, 3])) + turn(1, bytes([ACK, 4])),
}

UPLOAD_700 = file_bytes(700)
# yapp_receive_fuzz: the options byte picks free space and faults (3: plenty, none).
RECEIVE = {
    "upload-700": bytes([3]) + turn(0, bytes([ENQ, 1])) + turn(1, header(b"DATA.BIN", 700))
    + turn(1, data_packets(UPLOAD_700) + bytes([ETX, 1])) + turn(1, bytes([EOT, 1])),
    "upload-with-text": bytes([3]) + turn(0, bytes([ENQ, 1])) + turn(1, header(b"A.TXT", 5))
    + turn(1, text(b"hi") + data_packets(b"12345") + text(b"x") + bytes([ETX, 1]))
    + turn(1, header(b"B.TXT", 1)),
    "no-space": bytes([1]) + turn(0, bytes([ENQ, 1])) + turn(1, header(b"BIG", 100000)),
    "write-fails": bytes([7]) + turn(0, bytes([ENQ, 1])) + turn(1, header(b"DATA.BIN", 700))
    + turn(1, data_packets(UPLOAD_700) + bytes([ETX, 1])) + turn(1, bytes([ACK, 5])),
    "close-fails": bytes([0x0B]) + turn(0, bytes([ENQ, 1])) + turn(1, header(b"D", 3))
    + turn(1, data_packets(b"abc") + bytes([ETX, 1])) + turn(1, bytes([ACK, 5])),
    "station-cancels": bytes([3]) + turn(0, bytes([ENQ, 1])) + turn(1, bytes([CAN, 3]) + b"bye"),
    "drop-in-data": bytes([3]) + turn(0, bytes([ENQ, 1])) + turn(1, header(b"X", 700))
    + turn(1, data_packets(UPLOAD_700[:256])) + drop(0),
    # Options 0x10: extended YAPP; a header with the date gets ACK ACK.
    "extended-checksums": bytes([0x13]) + turn(0, bytes([ENQ, 1]))
    + turn(1, header(b"DATA.BIN", 700, b"5A2B3C4D"))
    + turn(1, summed_packets(UPLOAD_700) + bytes([ETX, 1])) + turn(1, bytes([EOT, 1])),
    "extended-bad-checksum": bytes([0x13]) + turn(0, bytes([ENQ, 1]))
    + turn(1, header(b"DATA.BIN", 3, b"5A2B3C4D")) + turn(1, bytes([STX, 3]) + b"abc" + bytes([0]))
    + turn(1, bytes([ACK, 5])),
}


def session(*lines_and_turns, options=0):
    return bytes([options]) + b"".join(lines_and_turns)


LIST_A, LIST_U = 12, 10
# Units the server sends: welcome and prompt 4; a one-line reply and the prompt 5.
SESSION = {
    "version-help-info-bye": session(turn(4, b"V\r"), turn(5, b"H\r"), turn(5, b"I\r"),
                                     turn(5, b"B\r")),
    "listings": session(turn(4, b"W\r"), turn(9, b"W A\r"), turn(LIST_A, b"W U\r"), turn(LIST_U, b"W Q\r"),
                        turn(5, b"B\r")),
    "download": session(turn(4, b"D A README.TXT\r"), turn(1, bytes([ACK, 1])),
                        turn(1, bytes([ACK, 2])), turn(2, bytes([ACK, 3])),
                        turn(1, bytes([ACK, 4])), turn(5, b"B\r")),
    "upload": session(turn(4, b"U U NEW.TXT\r"), turn(2, bytes([ENQ, 1])),
                      turn(1, header(b"NEW.TXT", 5)),
                      turn(1, data_packets(b"hello") + bytes([ETX, 1])),
                      turn(1, bytes([EOT, 1])), turn(5, b"B\r")),
    "refusals": session(turn(4, b"D\r"), turn(5, b"D 7\r"), turn(5, b"D Z X\r"),
                        turn(5, b"U A X\r"), turn(5, b"D A\r"), turn(5, b"D A ../../etc/passwd\r"),
                        turn(5, b"U D SHARED.TXT\r"), turn(5, b"B\r")),
    "silent-at-prompt": session(silence(4)),
    "dropped-in-upload": session(turn(4, b"U D NEW.BIN\r"), turn(2, bytes([ENQ, 1])),
                                 turn(1, header(b"NEW.BIN", 700)),
                                 turn(1, data_packets(UPLOAD_700[:300])), drop(0)),
    # Options 0x20: extended YAPP; a broken upload is kept and resumed.
    "extended-upload-broken-then-resumed": session(
        turn(4, b"U U PART.BIN\r"), turn(2, bytes([ENQ, 1])), turn(1, header(b"PART.BIN", 700, b"5A2B3C4D")),
        turn(1, summed_packets(UPLOAD_700[:256]) + bytes([CAN, 0])), turn(9, b"U U PART.BIN\r"),
        turn(2, bytes([ENQ, 1])), turn(1, header(b"PART.BIN", 700, b"5A2B3C4D")),
        turn(1, summed_packets(UPLOAD_700[256:]) + bytes([ETX, 1])), turn(1, bytes([EOT, 1])),
        turn(5, b"B\r"), options=0x20),
    "extended-download": session(turn(4, b"D A DATA.BIN\r"), turn(1, bytes([ACK, 1])),
                                 turn(1, bytes([ACK, ACK])), turn(4, bytes([ACK, 3])),
                                 turn(1, bytes([ACK, 4])), turn(5, b"B\r"), options=0x20),
}


KORVANE_CFG = open(os.path.join(HERE, "..", "demo", "korvane.cfg"), "rb").read()
READ_CONFIGURATION = {
    "demo": KORVANE_CFG,
    "crlf-long-lines": KORVANE_CFG.replace(b"\n", b"\r\n").replace(b"Files to download", b"F" * 120),
    "no-star-line": b"1\n1\nName\nA,files/,Files,Y,Y\nB\\dos\\,Docs,N,Y\n",
}

NODE_CONFIG = {
    "tcp": b"# comment\nlink = tcp\nlisten = 127.0.0.1:63000\nlf-after-cr = drop\n",
    "agw": b"link = agw\nagw = [::1]:8000\nradio-port = 1\npaclen = 64\nmaxframe = 7\n"
           b"appl1 = KORVAN\nappl2 = korvan-4\n",
    "bad-line": b"LINK = tcp\nlisten *:1\n",
}

LOGIN_LINE = {
    # A count of piece sizes, the sizes, then the bytes.
    "callsign": bytes([0]) + b"G4ABC\r",
    "prompt-answer-in-pieces": bytes([3, 1, 2, 5]) + b"\r\n\npa3xyz-7\r\nV\r",
    "too-long": bytes([0]) + b"X" * 70 + b"\r",
}


def agw_frame(kind, port=0, pid=0, call_from=b"", call_to=b"", data=b""):
    header = bytes([port, 0, 0, 0, ord(kind), 0, pid, 0])
    header += call_from.ljust(10, b"\0") + call_to.ljust(10, b"\0")
    header += len(data).to_bytes(4, "little") + bytes(4)
    return header + data


CONNECT = agw_frame("C", call_from=b"G4ABC-7", call_to=b"KORVAN", data=b"*** CONNECTED To Station G4ABC-7\r\0")
AGW_FRAME = {
    # A count of read sizes, the sizes, then the stream.
    "connect-data-disconnect": bytes([0]) + CONNECT
    + agw_frame("D", pid=0xF0, call_from=b"G4ABC-7", call_to=b"KORVAN", data=b"V\r")
    + agw_frame("d", call_from=b"G4ABC-7", call_to=b"KORVAN"),
    "in-small-reads": bytes([4, 1, 35, 7, 60]) + agw_frame("R", data=bytes(8)) + agw_frame("G", data=b"1;Port1;"),
    "too-large": bytes([0]) + agw_frame("D")[:28] + (9000).to_bytes(4, "little") + bytes(4),
}


def link_frame(kind, port, call_from, call_to, shape, data=b""):
    """Op 1 of agw_link_fuzz: indices into its tables of kinds and callsigns."""
    kinds = "CDdYXRGK"
    return bytes([1, kinds.index(kind), port, call_from, call_to, shape, len(data)]) + data


G4ABC, KORVAN, KORVAN1, PA3XYZ = 0, 1, 2, 3
AGW_LINK = {
    # Options (paclen 128, maxframe 4), then ops.
    "serve-one-station": bytes([2 | 2 << 2])
    + link_frame("C", 0, G4ABC, KORVAN, 1) + bytes([7])
    + link_frame("D", 0, G4ABC, KORVAN, 0, b"D A FILE\r") + bytes([4, 100])
    + bytes([3, 200]) + bytes(range(200)) + bytes([2, 2])
    + link_frame("Y", 0, KORVAN, G4ABC, 0) + bytes([2, 2])
    + bytes([5]) + bytes([2, 3]) + link_frame("d", 1, G4ABC, KORVAN, 0),
    "second-station-busy": bytes([1])
    + link_frame("C", 0, G4ABC, KORVAN, 1) + link_frame("C", 0, PA3XYZ, KORVAN1, 1)
    + bytes([2, 2, 2, 2]) + link_frame("Y", 0, KORVAN1, PA3XYZ, 0) + bytes([2, 4]),
    "tnc-lost-and-back": bytes([0]) + link_frame("C", 0, G4ABC, KORVAN, 1) + bytes([8, 2, 3, 2, 3, 6, 3]),
    "raw-bytes": bytes([3]) + bytes([0, 40]) + CONNECT[:40],
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


write("yapp_send_fuzz", SEND)
write("yapp_receive_fuzz", RECEIVE)
write("session_fuzz", SESSION)
write("read_configuration_fuzz", READ_CONFIGURATION)
write("node_config_fuzz", NODE_CONFIG)
write("login_line_fuzz", LOGIN_LINE)
write("agw_frame_fuzz", AGW_FRAME)
write("agw_link_fuzz", AGW_LINK)

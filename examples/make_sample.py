#!/usr/bin/env python3
"""Writes the sample message base: CORV.INX and CORV.DAT in the folder given (default: here).

The base holds a few dozen messages on two boards, with callers' names in several letter
cases and paddings, a deleted index entry, a deleted message and an entry with a blank logon
name, so that a run over it shows every filter at work. The output is always the same bytes.
"""
import struct
import sys
from pathlib import Path

BOARDS = ["Night Owl BBS", "Harbour Lights"]
CALLERS = [
    "Alice Cooper", "ALICE COOPER", "alice cooper", "Bob Dobbs", "Carol Danvers",
    "Dave Lister", "dave lister", "Eve Moneypenny", "Frank Zappa", "Grace Hopper",
    "GRACE HOPPER", "Hal Berners", "Ivy Walker", "Judy Jetson", "Kermit Frog",
    " Leading Space", "Mallory", "Ned Flanders", "Oscar Grouch", "Peggy Olson",
    "Quincy Adams", "Rex Banner", "Sysop",
]


def field(text, width):
    data = text.encode("latin-1")
    assert len(data) <= width
    return data + b" " * (width - len(data))


def index_record(status, message_number, alt_name, logon_name):
    record = struct.pack("<hh", status, message_number)
    record += field(alt_name, 25) + field(logon_name, 25) + field("door data", 25)
    assert len(record) == 79
    return record


def message_record(status, board):
    # The door's own bytes (header, text) are filled with a pattern; the scan never reads them.
    record = struct.pack("<h", status) + bytes((i * 7) & 0x7F for i in range(1299))
    record += field(board, 35) + b"\0" * 29
    assert len(record) == 1365
    return record


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    index, messages = [], []
    for n in range(48):
        caller = CALLERS[(n * 5) % len(CALLERS)]
        board = BOARDS[0] if n % 3 else BOARDS[1]
        if n % 7 == 3:
            board = board.upper() + "   "  # Another case and trailing spaces: the same board.
        messages.append(message_record(1 if n == 20 else 0, board))
        status = 1 if n == 11 else 0
        logon = "     " + caller if n == 30 else caller
        index.append(index_record(status, n + 1, caller.split(" ")[0], logon))
    # Two index entries naming one message: it waits twice.
    index.append(index_record(0, 5, "Alice", "Alice Cooper"))
    (folder / "CORV.INX").write_bytes(b"".join(index))
    (folder / "CORV.DAT").write_bytes(b"".join(messages))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Records what a terminal program reads from its terminal, for the terminal's tests.

Run inside the terminal under test: it puts its terminal in raw mode (nothing the line
discipline would translate or swallow), turns on the DEC private modes it is given (mouse
tracking 9/1000/1002/1003, report encodings 1005/1006/1015, bracketed paste 2004, the
alternate screen 1049), clears the screen and prints "STDIN-LOG-READY <name>", <name> being
the log's file name. Then it appends every byte it reads, in hex, to the log (one line per
read) until it reads Ctrl+D (0x04, not logged). It turns the modes off again, gives the
terminal its settings back and prints "STDIN-LOG-DONE <name>".

    stdin_log.py --out FILE [--modes 1002,1006]
"""
import argparse
import os
import sys
import termios
import tty

KNOWN_MODES = ("9", "1000", "1002", "1003", "1005", "1006", "1015", "1049", "2004")
QUIT = 0x04


def parse_modes(text):
    modes = [m for m in text.split(",") if m]
    for m in modes:
        if m not in KNOWN_MODES:
            raise SystemExit(f"stdin_log: unknown mode {m!r} (known: {', '.join(KNOWN_MODES)})")
    return modes


def main():
    parser = argparse.ArgumentParser(description="Logs the bytes read from the terminal, in hex.")
    parser.add_argument("--out", required=True, help="the log file (created or emptied)")
    parser.add_argument("--modes", default="", help="DEC private modes to set, comma separated")
    args = parser.parse_args()
    modes = parse_modes(args.modes)
    name = os.path.basename(args.out)
    fd = sys.stdin.fileno()
    if not os.isatty(fd):
        raise SystemExit("stdin_log: standard input is not a terminal")
    saved = termios.tcgetattr(fd)
    log = os.open(args.out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND, 0o600)
    try:
        tty.setraw(fd)
        on = "".join(f"\x1b[?{m}h" for m in modes)
        os.write(1, f"{on}\x1b[H\x1b[2JSTDIN-LOG-READY {name}\r\n".encode())
        while True:
            data = os.read(fd, 4096)
            if not data:
                break
            end = data.find(bytes([QUIT]))
            logged = data if end < 0 else data[:end]
            if logged:
                os.write(log, logged.hex().encode() + b"\n")
            if end >= 0:
                break
    finally:
        off = "".join(f"\x1b[?{m}l" for m in reversed(modes))
        os.write(1, off.encode())
        termios.tcsetattr(fd, termios.TCSADRAIN, saved)
        os.close(log)
        os.write(1, f"STDIN-LOG-DONE {name}\r\n".encode())


if __name__ == "__main__":
    main()

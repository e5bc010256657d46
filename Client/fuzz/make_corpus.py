#!/usr/bin/env python3
"""Writes the seed corpus of the viewer's reply fuzz target (corpus/).

Each seed is an input in the form reply_harness.h gives: a scenario byte,
then pieces for the image or the audio connection, some repeated. The seeds
are what hostile or broken servers send: recorded frames all of one time, a
large record list, a server gone in the middle of a frame or while the viewer
does not read it, bad headers and payloads of every kind the viewer reads.

    python3 Client/fuzz/make_corpus.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")

MAGIC, MAGIC2 = 0x05881004, 0x58588282


def cmd(text):
    return struct.unpack("<I", text.encode())[0]


LOGIN, FRAME, RECORD, NAMES, VIDEOLOSS = cmd("/000"), cmd("2000"), cmd("4000"), cmd("A000"), cmd("B000")
AUDIO, RECAUDIO, ALARM = cmd("8000"), cmd("9000"), cmd("C000")
SUB_INDEX, SUB_FORMAT, SUB_ENABLE, SUB_DATA, SUB_END = cmd("5000"), cmd(";000"), cmd("<000"), cmd("=000"), cmd(">000")
RECORDED_OVER = cmd("D000")  # word 12 of an end: the record's box was recorded over
FRAME_DATA, PLAY_END, PLAY_END_POS = 146, 145, 149
ACK, NAK = 6, 21

# Scenario bits.
SEARCH, RESET, MONITORING = 1, 8, 16


def split(mode):
    return mode << 1


def header(command, sub=0, mask=0, code=0, date=0, time=0, msec=0, fmt=0, entry=0, audio=0, recorded=0,
           modifier=0, state=0, length=0, magic=MAGIC, magic2=MAGIC2):
    return struct.pack("<16I", magic, command, mask, sub, code, date, time, msec, fmt, entry, audio, recorded,
                       modifier, state, length, magic2)


def when(y, mo, d, h=0, mi=0, s=0, ms=0, events=0):
    return dict(date=y << 16 | mo << 8 | d, time=h << 24 | mi << 16 | s << 8, msec=ms << 16 | events << 8)


def fmt(size=0, ntsc=False, codec=1, key=True):
    return size << 12 | int(ntsc) << 8 | codec << 4 | int(key)


# A size outside the table: such frames are queued and played, never decoded.
UNDRAWN = fmt(3, True)


def recorded(camera, entry, payload, t, f=UNDRAWN, flag=1):
    return header(RECORD, FRAME, mask=camera, code=FRAME_DATA, fmt=f, entry=entry, recorded=flag,
                  length=len(payload), **t) + payload



def piece(data, audio=False, count=None):
    kind = (1 if audio else 0) | (2 if count is not None else 0)
    out = bytes([kind]) + struct.pack("<I", len(data))[:3] + data
    if count is not None:
        out += struct.pack("<I", count)[:3]
    return out


def systemtime(y, mo, d, h=0, mi=0, s=0, ms=0):
    return struct.pack("<8H", y, mo, 0, d, h, mi, s, ms)


def catalog_record(start, end, frames, cameras=0x1):
    head = bytearray(128)
    for c in range(16):
        head[16 + c] = (cameras >> c) & 1
    struct.pack_into("<I", head, 56, frames)
    head[96:112] = end
    first = bytearray(32)
    first[0:16] = start
    return bytes(head) + bytes(first)


def end_of_record(code=PLAY_END, modifier=0):
    return header(RECORD, FRAME, code=code, modifier=modifier)


def write(name, scenario, pieces):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(bytes([scenario]) + b"".join(pieces))


def main():
    os.makedirs(OUT, exist_ok=True)
    t0 = when(2026, 3, 14, 10)

    # Frames of 64 KiB, all of one time, two cameras in turn: 96 MiB in 16 panes.
    big = bytes(range(256)) * 256
    pair = recorded(0, 0, big, t0) + recorded(1, 1, big, t0)
    write("one_time_large_frames", SEARCH | split(3), [piece(pair, count=750), piece(end_of_record())])

    # Small frames of one time in one pane: the count fills the queue.
    small = bytes(200)
    pair = recorded(0, 0, small, t0) + recorded(1, 1, small[:199] + b"\x01", t0)
    write("one_time_small_frames", SEARCH, [piece(pair, count=3000), piece(end_of_record())])

    # A list of 200,000 records: 100 start times each 2,000 times, some
    # unused, some without frames, some with a bad end.
    block = b""
    for n in range(100):
        start = systemtime(2026, 1 + n % 12, 1 + n % 28, n % 24, (7 * n) % 60, (13 * n) % 60)
        end = systemtime(2026, 1 + n % 12, 1 + n % 28, n % 24, 59, 59)
        if n % 17 == 0:
            start = systemtime(0, 0, 0)
        if n % 23 == 0:
            end = systemtime(2026, 2, 30, 25, 61, 61)
        block += catalog_record(start, end, 0 if n % 11 == 0 else 100 + n, cameras=n * 2654435761 & 0xFFFF)
    write("large_record_list", SEARCH,
          [piece(header(RECORD, SUB_INDEX, length=len(block) * 2000)), piece(block, count=2000)])

    # 6,000 frames a second apart (played at two a second), the record's end,
    # and the server gone while the queue is full: what it sent before it
    # closed is still to be read then.
    pair = recorded(0, 0, bytes(200), t0) + recorded(0, 1, bytes(200), when(2026, 3, 14, 10, 0, 1))
    write("slow_frames_then_gone", SEARCH, [piece(pair, count=3000), piece(end_of_record())])

    # Pairs of small frames a second apart, far more than may wait aside:
    # the viewer stops reading, and the server closes behind what it sent.
    pair = recorded(0, 0, bytes(200), t0) + recorded(0, 1, bytes(172) + b"\x27" + bytes(27),
                                                    when(2026, 3, 14, 10, 0, 1))
    write("reply_paused_close", SEARCH, [piece(pair, count=768000)])

    # Four seconds of frames, then one cut off in its middle, and the server gone.
    frames = b""
    for f in range(16):
        for c in range(2):
            frames += recorded(c, 2 * f + c, bytes([f]) * 700, when(2026, 3, 14, 10, 0, f // 4, (f % 4) * 250))
    cut = header(RECORD, FRAME, mask=0, code=FRAME_DATA, fmt=UNDRAWN, entry=99, recorded=1, length=200000,
                 **when(2026, 3, 14, 10, 0, 4)) + bytes(1000)
    write("gone_in_a_frame", SEARCH | RESET | split(1), [piece(frames), piece(cut)])

    # Times that go back, the recorded flag changing, ends of both kinds.
    mixed = b""
    for f in range(40):
        s = (f * 7) % 20
        mixed += recorded(f % 3, f, bytes([f]) * 300, when(2026, 3, 14, 10, 0, s), flag=1 if f % 9 else 0)
        if f % 10 == 9:
            mixed += end_of_record(PLAY_END_POS if f % 20 == 9 else PLAY_END)
    write("times_back_and_ends", SEARCH | split(1), [piece(mixed)])

    # Frames of a record, then its end saying its box was recorded over, and
    # a server that goes on: more frames, ends of both kinds, said again.
    gone = b""
    for f in range(12):
        gone += recorded(f % 2, f, bytes([f]) * 400, when(2026, 3, 14, 10, 0, f // 4, (f % 4) * 250))
    gone += end_of_record(PLAY_END, RECORDED_OVER)
    for f in range(12, 20):
        gone += recorded(f % 2, f, bytes([f]) * 400, when(2026, 3, 14, 10, 0, f // 4, (f % 4) * 250))
    gone += end_of_record() + end_of_record(PLAY_END_POS, RECORDED_OVER) + end_of_record(PLAY_END, RECORDED_OVER)
    write("recorded_over_end", SEARCH | split(1), [piece(gone)])

    # Live view of 16 panes: frames of every codec kind and size, decodable
    # or not, with event kinds; video loss and alarms; then a refused login.
    live = b""
    for kind in range(16):
        for size in range(4):
            live += header(FRAME, mask=kind, code=FRAME_DATA, fmt=fmt(size, size == 3, kind, kind % 2 == 0),
                           audio=1, state=[0, 1, 2, 3, 5, 9][kind % 6], length=333,
                           **when(2026, 3, 14, 10, kind, size)) + bytes([kind * 16 + size]) * 333
    loss = b""
    for camera, code in ((3, 301), (3, 302), (0, 301), (17, 301), (5, 999)):
        notice = struct.pack("<II", code, camera) + systemtime(2026, 3, 14, 10)
        loss += header(VIDEOLOSS, length=len(notice)) + notice
    loss += header(VIDEOLOSS, length=3) + b"\x2d\x01\x00"  # a short notice
    loss += header(NAMES, length=10) + b"Site\x00Cam\x00\x01"  # short names
    names = bytearray(580)
    names[4:4 + 64] = b"N" * 64  # no ending zero
    for c in range(16):
        names[68 + 32 * c:68 + 32 * c + 32] = b"C" * 32
    loss += header(NAMES, length=len(names)) + bytes(names)
    alarms = b""
    for camera in (0, 15, 16, 99):
        notice = struct.pack("<I", camera) + systemtime(2026, 3, 14, 10)
        alarms += header(ALARM, length=len(notice)) + notice
    alarms += header(ALARM, length=2) + b"\x01\x00"
    write("live_frames_notices_and_refusal", split(3),
          [piece(live), piece(loss), piece(alarms, audio=True), piece(header(LOGIN, NAK))])

    # Bad headers: wrong magics, a payload announced past what the viewer
    # takes, audio of every rate and length, ends and formats out of turn.
    bad = header(FRAME, magic=0x12345678, length=100) + header(FRAME, magic2=0, length=4)
    bad += header(cmd("ZZZZ"), length=9) + bytes(9)
    bad += header(RECORD, SUB_INDEX, length=5) + bytes(5)  # not in remote search
    audio = header(AUDIO, SUB_FORMAT, code=ACK) + header(AUDIO, SUB_ENABLE, code=ACK)
    for rate in range(6):
        n = [8000, 11025, 22050, 44100, 7, 1][rate]
        audio += header(AUDIO, SUB_DATA, mask=rate, code=ACK, fmt=(rate + 256) << 16, length=n,
                        **when(2026, 3, 14, 10, 0, rate)) + bytes([rate]) * n
    audio += header(RECAUDIO, SUB_FORMAT, code=ACK) + header(RECAUDIO, SUB_END, code=ACK)
    audio += header(RECAUDIO, SUB_DATA, mask=40, code=ACK, fmt=(2 + 256) << 16, length=22050,
                    **when(2026, 13, 40, 25, 61, 61)) + bytes(22050)
    audio += header(AUDIO, SUB_FORMAT, code=NAK)
    write("bad_headers_and_audio", 0,
          [piece(bad), piece(audio, audio=True), piece(header(FRAME, length=(160 * 1048575) + 1))])

    # Live frames after the record list was left for live view and Play was
    # pressed there: the live path's request carries the playback's start.
    live_after_play = b""
    for n in range(3):
        live_after_play += header(FRAME, mask=0, code=FRAME_DATA, fmt=UNDRAWN, length=100,
                                  **when(2026, 3, 14, 10, 0, n)) + bytes([n]) * 100
    write("play_pressed_in_live_view", MONITORING, [piece(live_after_play)])

    # The same, then a payload announced past what the viewer takes: it
    # closes the connection itself, and the play started in live view ends
    # with it.
    refused = live_after_play + header(FRAME, length=(160 * 1048575) + 1)
    write("play_in_live_view_then_refused", MONITORING, [piece(refused)])

    # Recorded sound beside recorded frames while a record plays in one pane.
    play = header(RECAUDIO, SUB_FORMAT, code=ACK)
    for s in range(6):
        play += header(RECAUDIO, SUB_DATA, mask=0, code=ACK, fmt=256 << 16, length=8000,
                       **when(2026, 3, 14, 10, 0, s)) + bytes([s * 40]) * 8000
    play += header(RECAUDIO, SUB_END, code=ACK)
    pictures = b""
    for f in range(24):
        pictures += recorded(0, f, bytes([f]) * 500, when(2026, 3, 14, 10, 0, f // 4, (f % 4) * 250), f=fmt(2))
    write("recorded_sound_and_pictures", SEARCH, [piece(play, audio=True), piece(pictures), piece(end_of_record())])


if __name__ == "__main__":
    main()

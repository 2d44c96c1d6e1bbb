#!/usr/bin/env python3
"""Sample extraction: quib MODULE -extract writes the module's samples 0 to
99 that hold data to WAV files in the mapped drive C: directory.

Each run is the real binary with a private HOME (so the files go to
HOME/.local/share/quib/drive_c/tovik/contrib/yusk/data), on modules that
module_writer makes.  Names, data (the module file's own sample bytes in
WAV's form), headers and the reports for refused modules and failed
writes are checked exactly; sox must accept every file written.
"""

import os
import resource
import shutil
import struct
import subprocess
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import paths  # noqa: E402
from quibtest.case import QuibTestCase, main, END_TIMEOUT  # noqa: E402
from quibtest.process import child_env  # noqa: E402
import module_writer as mw  # noqa: E402  (tests/fixtures)
import wav_writer  # noqa: E402

PJGMOD_REPORT = "error:\n(main) pjgmod == NULL\n"


def write_report(filename, reason):
    return ("error:\n"
            "(write_wav) fileout_commit(f, filename) != 0\n"
            "filename : %s\n"
            "strerror(errno) : %s\n" % (filename, reason))


def wav_bytes(sample):
    """What the data chunk of an extracted sample holds: 8-bit unsigned,
    16-bit signed little-endian."""
    if sample.bits == 8:
        return mw.unsigned_bytes(sample)
    return mw.signed_bytes(sample)


def raw_as_wav(raw, bits):
    """A module_writer .raw file (Allegro's unsigned form) as WAV data."""
    if bits == 8:
        return raw
    data = bytearray(raw)
    data[1::2] = bytes(b ^ 0x80 for b in data[1::2])
    return bytes(data)


def header(data_length, bits):
    """The 44-byte header of a mono extracted sample."""
    align = bits // 8
    return struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", data_length + 36,
                       b"WAVE", b"fmt ", 16, 1, 1, 16574, 16574 * align,
                       align, bits, b"data", data_length)


def three_samples():
    """Samples 0, 1 and 2 with data, each telling its number."""
    return [mw.marked(n, frames=40 + 2 * n, bits=8) for n in range(3)]


class ExtractCase(QuibTestCase):
    """A private HOME, and helpers to run the extractor and read its files."""

    def setUp(self):
        super().setUp()
        self.home = self.sound_home()
        self.out = os.path.join(self.home.home, paths.HOME_DATA_DIR)

    def write_mod(self, name, samples):
        """A MOD holding samples, at name in the work directory."""
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        mw.write_samples_mod(path, samples)

    def make_out_dir(self):
        os.makedirs(self.out, exist_ok=True)

    def written(self, out=None):
        """Names of the files in the output directory, sorted."""
        out = out or self.out
        return sorted(os.listdir(out)) if os.path.isdir(out) else []

    def extract(self, name, code=0, env=None):
        """Runs quib name -extract with no terminal (standard input at its
        end, so a report's key wait returns); checks the status."""
        child = self.start_quib(name, "-extract", home=self.home, env=env,
                                tty=False)
        self.assert_exit(child, code)
        return child

    def assert_sample_file(self, path, data, bits):
        """path is a mono WAV file at 16574 Hz holding exactly data, and
        sox reads it."""
        with open(path, "rb") as f:
            got = f.read()
        name = os.path.basename(path)
        self.assertEqual(got[:44], header(len(data), bits), name)
        self.assertEqual(got[44:], data, name)
        info = subprocess.run(["sox", "--i", path], capture_output=True,
                              text=True)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertRegex(info.stdout, r"Sample Rate\s*: 16574\n")
        stat = subprocess.run(["sox", path, "-n", "stat"],
                              capture_output=True, text=True)
        self.assertEqual(stat.returncode, 0, stat.stderr)
        self.assertRegex(stat.stderr, r"Samples read:\s*%d\n" % (
            len(data) * 8 // bits))

    def assert_samples_written(self, prefix, samples, out=None):
        """Exactly the non-empty samples among the first 100 are written,
        each to prefix<n>.wav with its own data."""
        out = out or self.out
        expected = {n: s for n, s in enumerate(samples[:100]) if s.values}
        self.assertEqual(self.written(out),
                         sorted("%s%d.wav" % (prefix, n) for n in expected))
        for n, s in expected.items():
            self.assert_sample_file(os.path.join(out, "%s%d.wav" % (prefix, n)),
                                    wav_bytes(s), s.bits)


class NamingTest(ExtractCase):

    def test_worked_example(self):
        # music/mysong.mod, samples 0 to 2 with data: mysong0.wav to
        # mysong2.wav; nothing printed, no key awaited, terminal kept.
        self.make_out_dir()
        samples = three_samples()
        self.write_mod(os.path.join("music", "mysong.mod"), samples)
        child = self.start_quib(os.path.join("music", "mysong.mod"), "-extract",
                                home=self.home)
        self.assert_exit(child, 0)
        self.assert_output(child, "")
        self.assert_terminal_restored(child)
        self.assertEqual(self.written(),
                         ["mysong0.wav", "mysong1.wav", "mysong2.wav"])
        self.assert_samples_written("mysong", samples)

    def test_empty_sample_keeps_its_number(self):
        # mod31's sample 1 is empty: 0, 2 and 30 are written under their
        # own numbers.
        self.make_out_dir()
        info = mw.write_mod31(self.path("mysong.mod"))
        self.extract("mysong.mod")
        self.assertEqual(self.written(),
                         ["mysong0.wav", "mysong2.wav", "mysong30.wav"])
        self.assert_samples_written("mysong", info.samples)

    def test_prefix_is_the_base_name_cut(self):
        cases = [
            ("orchestra.mod", "orches"),     # cut after six characters
            ("abcdefgh.mod", "abcdef"),      # eight characters
            ("a.b.mod", "a"),                # cut at the first dot
            ("x.yz.s3m.xm", "x"),
            ("short.s3m", "short"),          # shorter: whole
            ("MiXeD.MOD", "MiXeD"),          # case kept
            ("song", "song"),                # no extension
            ("dir.d/tune.mod", "tune"),      # the directory does not count
            ("dos\\piano.mod", "piano"),     # nor a DOS one
            ("song.wav", "song"),            # any extension
            # Characters, not bytes, in UTF-8 names; other names in bytes.
            ("a\u00e9\u00e9\u00e9\u00e9.xm", "a\u00e9\u00e9\u00e9\u00e9"),
            ("\u00e9" * 8 + ".mod", "\u00e9" * 6),
            ("\u65e5\u672c\u8a9e\u306e\u66f2\u540d\u3067\u3059.mod",
             "\u65e5\u672c\u8a9e\u306e\u66f2\u540d"),
            ("\U0001f3b5\U0001f3b6tune.mod", "\U0001f3b5\U0001f3b6tune"),
            ("ab\udce9cdefg.mod", "ab\udce9cde"),  # Latin-1 byte E9
        ]
        self.make_out_dir()
        samples = three_samples()
        for name, prefix in cases:
            with self.subTest(name=name):
                for old in self.written():
                    os.remove(os.path.join(self.out, old))
                self.write_mod(name, samples)
                self.extract(name)
                self.assertEqual(self.written(),
                                 ["%s%d.wav" % (prefix, n) for n in range(3)])

    def test_only_samples_0_to_99(self):
        # 105 samples over seven XM instruments: 0 to 99 are written, each
        # with its own data (mysong42.wav is sample 42), 100 to 104 not.
        self.make_out_dir()
        samples = [mw.marked(n) for n in range(105)]
        mw.write_samples_xm(self.path("mysong.xm"), samples)
        self.extract("mysong.xm")
        self.assertEqual(len(self.written()), 100)
        self.assert_samples_written("mysong", samples)
        self.assertIn("mysong42.wav", self.written())
        self.assertNotIn("mysong100.wav", self.written())

    def test_xdg_data_home(self):
        # An absolute XDG_DATA_HOME holds quib's drive C:; a relative one
        # is ignored.
        xdg = self.path("xdg")
        out = os.path.join(xdg, paths.DATA_DIR)
        os.makedirs(out)
        self.make_out_dir()
        samples = three_samples()
        self.write_mod("tune.mod", samples)
        self.extract("tune.mod", env={"XDG_DATA_HOME": xdg})
        self.assert_samples_written("tune", samples, out)
        self.assertEqual(self.written(), [])
        self.extract("tune.mod", env={"XDG_DATA_HOME": "xdg"})
        self.assert_samples_written("tune", samples)


class DataTest(ExtractCase):

    def test_every_fixture_gives_its_own_sample_data(self):
        # The data equals what the module file stores (loops not unrolled,
        # XM deltas decoded, S3M unsigned), as module_writer's .raw files
        # say, in WAV's form.
        self.make_out_dir()
        fixtures = self.path("fx")
        infos = mw.write_all(fixtures)
        for name in mw.PLAYABLE:
            with self.subTest(module=name):
                for old in self.written():
                    os.remove(os.path.join(self.out, old))
                self.extract(os.path.join("fx", name))
                self.assert_samples_written(name.split(".")[0],
                                            infos[name].samples)
                for n, s in enumerate(infos[name].samples):
                    if not s.values:
                        continue
                    raw = os.path.join(fixtures, "%s.sample%d.raw" % (name, n))
                    wav = os.path.join(self.out, "%s%d.wav" % (
                        name.split(".")[0], n))
                    with open(raw, "rb") as r, open(wav, "rb") as w:
                        self.assertEqual(w.read()[44:],
                                         raw_as_wav(r.read(), s.bits))

    def test_running_twice_replaces_the_files(self):
        self.make_out_dir()
        first = [mw.marked(n, frames=400, bits=8) for n in range(3)]
        self.write_mod("song.mod", first)
        self.extract("song.mod")
        second = [mw.marked(n + 50, frames=30, bits=8) for n in range(2)]
        self.write_mod("song.mod", second)
        self.extract("song.mod")
        # Samples 0 and 1 are the new, shorter ones; song2.wav stays from
        # the first run, as nothing names it now.
        self.assertEqual(self.written(),
                         ["song0.wav", "song1.wav", "song2.wav"])
        for n, s in enumerate(second):
            self.assert_sample_file(os.path.join(self.out, "song%d.wav" % n),
                                    wav_bytes(s), 8)
        self.assertEqual(os.path.getsize(os.path.join(self.out, "song2.wav")),
                         44 + len(first[2].values))


class RefusedTest(ExtractCase):

    def test_files_that_are_no_module(self):
        # Text and an IT module (a format quib does not take), named .mod:
        # the report, a key wait, status 1 and no file.
        self.make_out_dir()
        mw.write_text(self.path("text.mod"))
        mw.write_it(self.path("it.mod"))
        for name in ("text.mod", "it.mod"):
            with self.subTest(name=name):
                child = self.start_quib(name, "-extract", home=self.home)
                self.assert_waits_then_key_ends(child, b" ", code=1)
                self.assert_output(child, PJGMOD_REPORT)
                self.assert_terminal_restored(child)
                self.assertEqual(self.written(), [])

    def test_wav_name_goes_to_the_extractor(self):
        # quib song.wav -extract: a module by that name is extracted, a
        # real WAV file is refused as no module.
        self.make_out_dir()
        samples = three_samples()
        self.write_mod("song.wav", samples)
        self.extract("song.wav")
        self.assert_samples_written("song", samples)

        for old in self.written():
            os.remove(os.path.join(self.out, old))
        wav_writer.write(self.path("sound.wav"), wav_writer.canonical(
            wav_writer.pcm(wav_writer.tone(440.0, 0.5, 22050), 16),
            22050, 1, 16))
        child = self.extract("sound.wav", code=1)
        self.assert_output(child, PJGMOD_REPORT)
        self.assertEqual(self.written(), [])

    def test_missing_output_directory_is_made(self):
        # The directory and its missing parents are made, with the modes
        # the umask gives; nothing is made for a file that is no module.
        self.write_file("notes.mod", "not a module\n")
        self.extract("notes.mod", code=1)
        self.assertFalse(os.path.exists(os.path.join(self.home.home, ".local")))

        self.write_mod("mysong.mod", three_samples())
        mask = os.umask(0o027)
        try:
            self.extract("mysong.mod")
        finally:
            os.umask(mask)
        self.assert_samples_written("mysong", three_samples())
        made = self.out
        while made != self.home.home:
            self.assertEqual(os.stat(made).st_mode & 0o777, 0o750, made)
            made = os.path.dirname(made)

    def test_directory_that_cannot_be_made(self):
        # A file where a parent directory belongs.
        os.makedirs(os.path.join(self.home.home, ".local"))
        self.write_file(os.path.join(self.home.home, ".local", "share"), "in the way\n")
        self.write_mod("mysong.mod", three_samples())
        child = self.start_quib("mysong.mod", "-extract", home=self.home)
        self.assert_waits_then_key_ends(child, b"\r", code=1)
        self.assert_output(child, "error:\n"
                           "(extract_samples) fileout_make_dirs(dir) != 0\n"
                           "dir : %s/\n"
                           "strerror(errno) : Not a directory\n" % self.out)
        self.assert_terminal_restored(child)


class InterruptTest(ExtractCase):
    """SIGINT or SIGTERM while a file is being written leave no short file
    under a final name and no temporary file: the files finished before
    stay whole, the one being written is gone."""

    COUNT, FRAMES = 4, 1000000

    def interrupt_mid_file(self, sig):
        """Starts the extraction, stops it while a temporary file exists,
        sends sig and lets it go on; returns the child."""
        child = self.start_quib("big.xm", "-extract", home=self.home, tty=False)
        deadline = time.monotonic() + END_TIMEOUT
        while time.monotonic() < deadline and child.running():
            if any(n.startswith(".") for n in self.written()):
                child.send_signal(signal.SIGSTOP)
                if any(n.startswith(".") for n in self.written()):
                    child.send_signal(sig)
                    child.send_signal(signal.SIGCONT)
                    return child
                child.send_signal(signal.SIGCONT)
        self.fail("never saw a file being written: %s" % self.written())

    def test_signal_mid_file(self):
        mw.write_big_xm(self.path("big.xm"), self.COUNT, self.FRAMES)
        whole = 44 + 2 * self.FRAMES
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                shutil.rmtree(self.out, ignore_errors=True)
                child = self.interrupt_mid_file(sig)
                self.assert_exit(child, signal=sig)
                names = self.written()
                self.assertLess(len(names), self.COUNT, names)
                for name in names:
                    self.assertFalse(name.startswith("."), names)
                    self.assertEqual(os.path.getsize(os.path.join(self.out, name)), whole, name)


def spill_samples():
    """Sample 0 fits anywhere (1044-byte file), sample 1 (60044 bytes)
    does not fit the limits below."""
    return [mw.marked(0, frames=1000, bits=8), mw.marked(1, frames=60000, bits=8)]


class FullDiskTest(ExtractCase):

    def assert_spilled(self, out, stdout, returncode, reason):
        """Sample 0 written whole, the report for sample 1, status 1 and no
        short mysong1.wav."""
        self.assertEqual(stdout.decode(), write_report(
            os.path.join(self.out, "mysong1.wav"), reason))
        self.assertEqual(returncode, 1)
        self.assertEqual(self.written(out), ["mysong0.wav"])
        self.assert_sample_file(os.path.join(out, "mysong0.wav"),
                                wav_bytes(spill_samples()[0]), 8)

    def test_file_size_limit(self):
        # ulimit -f: writing past it fails (EFBIG) instead of killing quib.
        self.make_out_dir()
        self.write_mod("mysong.mod", spill_samples())

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))

        run = subprocess.run([paths.quib(), "mysong.mod", "-extract"],
                             cwd=self.workdir, env=child_env(self.home.env()),
                             stdin=subprocess.DEVNULL, capture_output=True,
                             preexec_fn=limit, timeout=END_TIMEOUT)
        self.assert_spilled(self.out, run.stdout, run.returncode,
                            "File too large")

    def test_full_disk(self):
        # A 32 KiB tmpfs mounted over the output directory, in a mount
        # namespace of our own (needs user namespaces, or root).
        self.make_out_dir()
        self.write_mod("mysong.mod", spill_samples())
        if not shutil.which("unshare"):
            self.skipTest("no unshare")
        probe = subprocess.run(
            ["unshare", "--user", "--map-root-user", "--mount", "mount", "-t",
             "tmpfs", "-o", "size=32k", "tmpfs", self.out],
            capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: %s" % probe.stderr)
        seen = self.path("seen")
        os.makedirs(seen)
        # Mount, extract, and copy what the tmpfs holds out before the
        # namespace (and the tmpfs with it) goes away.
        script = ('mount -t tmpfs -o size=32k tmpfs "$1" || exit 99\n'
                  '"$2" mysong.mod -extract\n'
                  'status=$?\n'
                  'cp -a "$1"/. "$3"/\n'
                  'exit $status\n')
        run = subprocess.run(
            ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
             script, "sh", self.out, paths.quib(), seen],
            cwd=self.workdir, env=child_env(self.home.env()),
            stdin=subprocess.DEVNULL, capture_output=True, timeout=END_TIMEOUT)
        self.assertNotEqual(run.returncode, 99, run.stderr)
        self.assert_spilled(seen, run.stdout, run.returncode,
                            "No space left on device")
        self.assertEqual(self.written(), [])


if __name__ == "__main__":
    main()

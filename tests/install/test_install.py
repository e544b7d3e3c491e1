"""`cmake --install` into a temporary prefix: the installed nax runs, its
manual page renders, and its bash completion completes."""
import os
import shlex
import subprocess
import tempfile
import unittest

BUILD = os.environ["NAX_BUILD_DIR"]


def setUpModule():
    global prefix_dir, prefix
    prefix_dir = tempfile.TemporaryDirectory()
    prefix = prefix_dir.name
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, capture_output=True)


def tearDownModule():
    prefix_dir.cleanup()


class Installed(unittest.TestCase):
    def test_nax_runs_from_the_prefix(self):
        for args in ([], ["run"], ["pack"], ["list"], ["test"], ["stream"]):
            with self.subTest(args=args):
                done = subprocess.run([f"{prefix}/bin/nax", *args, "--help"], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith("usage: nax"), done.stdout)

    def test_man_page_renders_with_a_section_per_command(self):
        page = f"{prefix}/share/man/man1/nax.1"
        done = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                              env={**os.environ, "MANWIDTH": "80", "MANPAGER": "cat", "PAGER": "cat"})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        lines = done.stdout.split("\n")
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS"):
            self.assertIn(heading, lines)
        for command in ("run", "pack", "list", "test", "stream"):
            self.assertIn(f"   nax {command}", lines)
        self.assertIn("--output FILE", done.stdout)

    def test_bash_completion(self):
        script = f"{prefix}/share/bash-completion/completions/nax"
        # (words typed, what the last one completes to)
        cases = [
            (["nax", "pa"], ["pack"]),
            (["nax", ""], ["--help", "--version", "list", "pack", "run", "stream", "test"]),
            (["nax", "stream", "de"], ["decompress"]),
            (["nax", "pack", "--st"], ["--store", "--strict", "--stub"]),
            (["nax", "pack", "--o"], ["--output"]),
            (["nax", "run", "--free"], ["--free-paragraphs"]),
            (["nax", "list", "somefi"], ["somefile.exe"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words), tempfile.TemporaryDirectory() as folder:
                open(os.path.join(folder, "somefile.exe"), "w").close()
                line = (f"source {shlex.quote(script)}; COMP_WORDS=({' '.join(shlex.quote(w) for w in words)}); "
                        f"COMP_CWORD={len(words) - 1}; _nax; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
                done = subprocess.run(["bash", "-c", line], capture_output=True, text=True, cwd=folder,
                                      env={**os.environ, "PATH": f"{prefix}/bin:{os.environ['PATH']}"})
                self.assertEqual(done.stderr, "")
                self.assertEqual(sorted(done.stdout.split()), sorted(expected))


if __name__ == "__main__":
    unittest.main()

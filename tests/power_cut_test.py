#!/usr/bin/env python3
"""Power cuts at every sync of an install and of an uninstall, at every
rename into a SETTINGS folder and at a few operations picked with a fixed
seed, for a table of users' trees.

Each run puts the user's application-data folder and the program's folder
on power_cut_fs, which keeps only what the POSIX minimum makes durable and
cuts the power at the chosen moment. The programs then run, without it, on
what the cut left: an install cut short is followed by an install and an
uninstall, an uninstall cut short by an uninstall, and a second uninstall
where the first one does not end with 0. Then, as after any power cut:
every file the user had is there byte for byte, or kept where the record
names it; nothing a record names is missing; an uninstaller that ends with
0 has given everything back and left no record; and a second run finishes
the job. Each failure is printed with its tree, its cut and what was wrong.

  power_cut_test.py FS SETUP UNINSTALL [--full] [--jobs N] [--tree NAME]

A cut at an operation takes the bytes written so far as durable, and a
write it falls in as half done (a cut there with only the synced bytes
would leave what the last sync left). The default table takes every
third sync and rename and one random operation per phase; --full takes
every one and three random operations. The tree with a second name is cut
at every operation in both.
"""

import argparse
import collections
import concurrent.futures
import errno
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

VENDOR = "config/Freedom Scientific"
RECORDS = "config/Ombrel"
JCF17 = "[Voice Profiles]\r\nActiveVoiceProfileName=Eloquence\r\nActive=20\r\n"
INI17 = "[Voice Profiles]\r\nVoiceProfile20=Eloquence\r\n"
SHIPPED = {
    "app/Scripts/Ombrel.jss": "Script SayVoice ()\r\nSayString (\"Ombrel\")\r\n",
    "app/Scripts/Ombrel.jsb": "JSB\0\x01\x02\xff",
    "app/Sapi/Ombrel.VPF": "[Profile]\r\nName=Ombrel\r\n",
    "app/Sapi/MainSection.txt": "[Ombrel]\r\nSynthesizer=SAPI5\r\nVoice=Ombrel\r\n",
}


def settings(version, rel):
    return "%s/JAWS/%d.0/SETTINGS/%s" % (VENDOR, version, rel)


def put(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("latin-1"))


def lay_user_script(root):
    put(root, settings(17, "enu/DEFAULT.JCF"), JCF17)
    put(root, settings(17, "VoiceProfiles.INI"), INI17)
    put(root, settings(17, "enu/Ombrel.jss"), "my own script\r\n")
    put(root, settings(17, "VoiceProfiles/Ombrel.VPF"), "[Profile]\r\nName=mine\r\n")
    put(root, settings(12, "enu/DEFAULT.JCF"), "[Options]\r\nRate=40\r\n")


def lay_all_versions(root):
    for version in range(9, 18):
        put(root, settings(version, "enu/DEFAULT.JCF"),
            "[Options]\r\nRate=%d\r\n" % (30 + version))


def lay_reinstall_after_edits(root, runner):
    lay_user_script(root)
    runner.install(root)
    put(root, settings(17, "enu/Ombrel.jss"), "my script, edited since\r\n")
    with open(os.path.join(root, settings(17, "enu/DEFAULT.JCF")), "ab") as f:
        f.write(b"[Options]\r\nRate=55\r\n")


def lay_changed_section(root, runner):
    put(root, settings(17, "enu/DEFAULT.JCF"), JCF17)
    put(root, settings(16, "enu/DEFAULT.JCF"), JCF17)
    runner.install(root)
    put(root, "app/Sapi/MainSection.txt",
        "[Ombrel]\r\nSynthesizer=SAPI5\r\nVoice=Ombrel\r\nRate=50\r\n")


def lay_second_name(root):
    put(root, settings(17, "enu/DEFAULT.JCF"), JCF17)
    put(root, settings(17, "VoiceProfiles.INI"), INI17)
    for name, second in (("enu/DEFAULT.JCF", "enu/Shared.JCF"),
                         ("VoiceProfiles.INI", "Shared.INI")):
        os.link(os.path.join(root, settings(17, name)),
                os.path.join(root, settings(17, second)))


# Each tree lays the user's files (and, where it says, runs the programs on
# them natively first); the user's files are what stands below the vendor's
# folder then. The tree with a second name is cut at every changing
# operation, with the bytes written so far taken as durable, so that a
# write in place is cut in its middle.
TREES = {
    "user_script": (lambda root, runner: lay_user_script(root), False),
    "all_versions": (lambda root, runner: lay_all_versions(root), False),
    "reinstall_after_edits": (lay_reinstall_after_edits, False),
    "changed_section": (lay_changed_section, False),
    "second_name": (lambda root, runner: lay_second_name(root), True),
}
# The files an install replaces with its own copies, keeping the user's.
REPLACED = ("Ombrel.jss", "Ombrel.jsb", "Ombrel.VPF")


def snapshot(root, below):
    """Every file below `below` in `root`: path -> (bytes, inode)."""
    tree = {}
    top = os.path.join(root, below)
    for folder, _, files in os.walk(top):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                tree[os.path.relpath(path, root)] = (f.read(), os.lstat(path).st_ino)
    return tree


# What the programs write after a record's line that a cut left short.
CUT_MARK = "# The line above was cut short."


def records(root):
    """The install records: folder -> list of facts."""
    found = {}
    top = os.path.join(root, RECORDS)
    if not os.path.isdir(top):
        return found
    for name in sorted(os.listdir(top)):
        record = os.path.join(top, name, "record.txt")
        if os.path.isfile(record):
            with open(record, "rb") as f:
                lines = f.read().decode("utf-8", "replace").split("\r\n")
            # As the programs read it: a last line without its line end was
            # cut short, and so was a line the next run marked so.
            lines.pop()
            found[os.path.join(RECORDS, name)] = [
                l.split("\t") for i, l in enumerate(lines)
                if l and not l.startswith("#")
                and lines[i + 1:i + 2] != [CUT_MARK]]
    return found


def named_copies(facts):
    """The files beside a record that its facts name."""
    names = []
    for fact in facts:
        if fact[0] == "copy" and len(fact) > 3 and fact[2] == "kept":
            names.append(fact[3])
        elif fact[0] == "append" and len(fact) > 1:
            names.append(fact[1])
            if len(fact) > 5:
                names.append(fact[5])
    return names


def copy_tree(source, target):
    """A copy that keeps files with several names so."""
    subprocess.run(["cp", "-a", source, target], check=True)


def short(data):
    text = data.decode("latin-1")
    return repr(text if len(text) < 60 else text[:28] + "..." + text[-28:])


class Runner:
    def __init__(self, fs, setup, uninstall):
        self.fs, self.setup, self.uninstall = fs, setup, uninstall

    def run(self, root, program, temp=None):
        """Runs `program` from root/app with root/config for the user's
        application data; the user's temporary folder lies beside `root`
        unless `temp` names one."""
        temp = temp or root + ".tmp"
        os.makedirs(temp, exist_ok=True)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(root, "config"),
                   HOME=root, TMPDIR=temp, LC_ALL="C.UTF-8")
        exe = os.path.join(root, "app", program)
        done = subprocess.run([exe], env=env, cwd="/",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)
        return done.returncode

    def install(self, root):
        return self.run(root, "ombrel-setup")

    def remove(self, root):
        return self.run(root, "ombrel-uninstall")

    def ship(self, root):
        for rel, text in SHIPPED.items():
            put(root, rel, text)
        shutil.copy(self.setup, os.path.join(root, "app/ombrel-setup"))
        shutil.copy(self.uninstall, os.path.join(root, "app/ombrel-uninstall"))

    def on_fs(self, work, backing, program, options):
        """Runs `program` with `backing` mounted; gives the durable state's
        folder when the power was cut, else None, and the counts."""
        return self.on_mount(work, backing, options, lambda mount: self.run(
            mount, program, temp=os.path.join(work, "tmp")))

    def on_mount(self, work, backing, options, act):
        """The same for `act`, given the mount's path."""
        mount = os.path.join(work, "mount")
        durable = os.path.join(work, "durable")
        counts = os.path.join(work, "counts")
        for path in (durable, durable + ".done", counts):
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)
        os.makedirs(mount, exist_ok=True)
        fs = subprocess.Popen([self.fs, backing, mount, "--durable", durable,
                               "--counts", counts] + options,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.time() + 10
            while not os.path.ismount(mount):
                if fs.poll() is not None or time.time() > deadline:
                    raise RuntimeError("power_cut_fs did not mount: " +
                                       fs.stderr.read().decode())
                time.sleep(0.01)
            try:
                act(mount)
            except subprocess.TimeoutExpired:
                pass
        finally:
            subprocess.run(["fusermount3", "-u", mount], stderr=subprocess.DEVNULL)
            try:
                fs.wait(timeout=10)
            except subprocess.TimeoutExpired:
                fs.kill()
                subprocess.run(["fusermount3", "-uz", mount], stderr=subprocess.DEVNULL)
                fs.wait()
        found = {}
        if os.path.exists(counts):
            with open(counts) as f:
                found = {k: int(v) for k, v in (l.split() for l in f)}
        return (durable if os.path.exists(durable + ".done") else None), found


class Tree:
    """One tree's reference runs: its start, the state an install leaves,
    and what an uninstall gives back, each without a cut."""

    def __init__(self, name, runner, scratch):
        self.name, self.runner = name, runner
        self.start = os.path.join(scratch, name, "start")
        os.makedirs(self.start)
        runner.ship(self.start)
        TREES[name][0](self.start, runner)
        self.every_op = TREES[name][1]
        self.user = snapshot(self.start, VENDOR)
        work = os.path.join(scratch, name, "dry")
        os.makedirs(work)
        self.installed = os.path.join(scratch, name, "installed")
        copy_tree(self.start, self.installed)
        _, self.install_counts = runner.on_fs(work, self.installed, "ombrel-setup", [])
        self.after_install = snapshot(self.installed, VENDOR)
        final = os.path.join(scratch, name, "final")
        copy_tree(self.installed, final)
        _, self.uninstall_counts = runner.on_fs(work, final, "ombrel-uninstall", [])
        self.after_uninstall = snapshot(final, VENDOR)
        self.baseline = Check(self, "no cut", final)
        self.baseline.given_back(0)


class Check:
    def __init__(self, tree, cut, root):
        self.tree, self.cut, self.root, self.faults = tree, cut, root, []
        self.runs = []  # what each run after the cut exited with
        self.uncut = False  # the run ended before the cut

    def ran(self, program, code):
        self.runs.append("%s %d" % (program, code))
        return code

    def fault(self, cause, detail):
        self.faults.append((cause, detail))

    def records_whole(self, after):
        for folder, facts in records(self.root).items():
            for name in named_copies(facts):
                if not os.path.exists(os.path.join(self.root, folder, name)):
                    self.fault("record names a missing file",
                               "after %s, %s names %s" % (after, folder, name))

    def user_files_kept(self, after):
        """Each file of the user's that an install replaces is in place or
        kept, byte for byte, beside a record that names the copy."""
        kept = set()
        for folder, facts in records(self.root).items():
            for name in named_copies(facts):
                path = os.path.join(self.root, folder, name)
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        kept.add(f.read())
        actual = snapshot(self.root, VENDOR)
        shipped = {text.encode("latin-1") for text in SHIPPED.values()}
        for path, (data, _) in self.tree.user.items():
            # A tree laid by an install holds the installer's own copies
            # too, which are no file of the user's.
            if os.path.basename(path) not in REPLACED or data in shipped:
                continue
            if actual.get(path, (None,))[0] != data and data not in kept:
                self.fault("user's file neither in place nor kept",
                           "after %s: %s is %s, and no record keeps %s" % (
                               after, path, short(actual[path][0]) if path in actual
                               else "missing", short(data)))

    def tree_is(self, expected, after, user):
        actual = snapshot(self.root, VENDOR)
        for path, (data, _) in expected.items():
            whose = "user's file" if path in user else "file"
            if path not in actual:
                self.fault("%s missing" % whose, "after %s: %s" % (after, path))
            elif actual[path][0] != data:
                got = actual[path][0]
                at = next((i for i, (a, b) in enumerate(zip(got, data)) if a != b),
                          min(len(got), len(data)))
                self.fault("%s changed" % whose,
                           "after %s: %s (%d bytes, %d expected) from byte %d is %s, not %s" % (
                               after, path, len(got), len(data), at,
                               short(got[at:]), short(data[at:])))
        for path in sorted(set(actual) - set(expected)):
            self.fault("left behind", "after %s: %s (%s)" % (
                after, path, short(actual[path][0])))
        # Names that were one file stay one file.
        by_inode = collections.defaultdict(list)
        for path, (_, inode) in expected.items():
            by_inode[inode].append(path)
        for paths in by_inode.values():
            inodes = {actual[p][1] for p in paths if p in actual}
            if len(paths) > 1 and len(inodes) > 1:
                self.fault("second name lost", "after %s: %s no longer one file" % (
                    after, ", ".join(paths)))

    def given_back(self, code, after="the uninstall"):
        left = records(self.root)
        if code == 0 and left:
            self.fault("uninstaller exits 0 with a record left",
                       "after %s: %s" % (after, ", ".join(sorted(left))))
        if code == 0:
            self.tree_is(self.tree.after_uninstall, after, self.tree.user)
        self.records_whole(after)


def check_model(runner, scratch):
    """The file system keeps what the minimum makes durable and no more:
    gives what it does not keep as it should."""
    work = os.path.join(scratch, "model")
    backing = os.path.join(work, "backing")
    put(backing, "a/old", "before")
    os.makedirs(os.path.join(backing, "b"))
    refused = []

    def act(mount):
        def sync(path):
            fd = os.open(os.path.join(mount, path), os.O_RDONLY)
            os.fsync(fd)
            os.close(fd)
        with open(os.path.join(mount, "a/old"), "r+b") as f:
            f.write(b"after!")
        put(mount, "a/new", "new")
        sync("a/new")
        put(mount, "a/unsynced", "unsynced")
        put(mount, "b/gone", "gone")
        sync("a")
        os.rename(os.path.join(mount, "a/old"), os.path.join(mount, "b/moved"))
        sync("b")  # the third sync: the power goes
        try:
            put(mount, "b/late", "late")
        except OSError as e:
            refused.append(e.errno)

    durable, _ = runner.on_mount(work, backing, ["--cut-after-sync", "3"], act)
    expected = {"a/old": b"before", "a/new": b"new", "a/unsynced": b"",
                "b/moved": b"before", "b/gone": b""}
    found = {p: d for p, (d, _) in snapshot(durable, "").items()} if durable else {}
    faults = []
    if found != expected:
        faults.append("durable state %r, not %r" % (found, expected))
    elif os.stat(os.path.join(durable, "a/old")).st_ino != os.stat(
            os.path.join(durable, "b/moved")).st_ino:
        faults.append("a name moved to a synced folder is not a second name "
                      "of the one left in the unsynced one")
    if refused != [errno.EIO]:
        faults.append("after the cut a write gave %r, not EIO" % refused)
    return faults


def run_cut(runner, tree, phase, option, n, scratch):
    cut = "%s %s %d" % (phase, option.lstrip("-").replace("-data", ""), n)
    work = os.path.join(scratch, tree.name, cut.replace(" ", "_"))
    os.makedirs(work)
    backing = os.path.join(work, "backing")
    copy_tree(tree.start if phase == "install" else tree.installed, backing)
    options = option.split() + [str(n)]
    if option == "--cut-after-op":
        options += ["--eager-data", "--torn-write"]
    program = "ombrel-setup" if phase == "install" else "ombrel-uninstall"
    durable, _ = runner.on_fs(work, backing, program, options)
    check = Check(tree, cut, durable)
    if durable is None:
        # A run may take fewer steps than the dry run where the clock
        # decides one; what it leaves is no cut.
        check.uncut = True
        return check
    check.user_files_kept("the cut")
    if phase == "install":
        code = check.ran("install", runner.install(durable))
        check.records_whole("the next install")
        check.user_files_kept("the next install")
        if code != 0:
            check.fault("next install fails", "it exits %d" % code)
        else:
            check.tree_is(tree.after_install, "the next install", tree.user)
    code = check.ran("uninstall", runner.remove(durable))
    check.given_back(code)
    if code != 0:
        second = check.ran("uninstall", runner.remove(durable))
        if second != 0:
            check.fault("second uninstall fails", "uninstaller exits %d, then %d%s" % (
                code, second, "; records left: " + ", ".join(sorted(records(durable)))))
        else:
            check.given_back(second, "a second uninstall")
    shutil.rmtree(backing)
    return check


def cuts(tree, full):
    step = 1 if full else 3
    picks = random.Random(29)
    for phase, counts in (("install", tree.install_counts),
                          ("uninstall", tree.uninstall_counts)):
        for n in range(1, counts.get("syncs", 0) + 1, step):
            yield phase, "--cut-after-sync", n
        for n in range(1, counts.get("renames", 0) + 1, step):
            yield phase, "--cut-at-rename", n
        ops = range(1, counts.get("ops", 0) + 1)
        if not tree.every_op:
            ops = sorted(picks.sample(ops, min(3 if full else 1, len(ops))))
        for n in ops:
            yield phase, "--cut-after-op", n


def main():
    # A test run stopped by its driver ends through the unmounts too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("fs")
    parser.add_argument("setup")
    parser.add_argument("uninstall")
    parser.add_argument("--full", action="store_true")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--tree", action="append")
    args = parser.parse_args()
    runner = Runner(*(os.path.abspath(p) for p in (args.fs, args.setup, args.uninstall)))
    scratch = tempfile.mkdtemp(prefix="power-cut-")
    started = time.time()
    try:
        model = check_model(runner, scratch)
        if model:
            print("power_cut_fs keeps the wrong state:\n  " + "\n  ".join(model))
            return 1
        trees = [Tree(name, runner, scratch) for name in args.tree or TREES]
        checks = [t.baseline for t in trees]
        pool = concurrent.futures.ThreadPoolExecutor(args.jobs)
        try:
            jobs = [pool.submit(run_cut, runner, t, *c, scratch)
                    for t in trees for c in cuts(t, args.full)]
            checks += [j.result() for j in jobs]
        finally:
            # Stopped or failed: the cuts under way unmount as they end.
            pool.shutdown(wait=True, cancel_futures=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    by_cause = collections.defaultdict(set)
    for i, check in enumerate(checks):
        if not check.faults:
            continue
        print("FAIL %s, %s, then %s:" % (check.tree.name, check.cut,
                                        ", ".join(check.runs) or "nothing"))
        for cause, detail in check.faults:
            print("    %s: %s" % (cause, detail))
            by_cause[cause].add(i)
    failed = sum(1 for c in checks if c.faults)
    uncut = sum(1 for c in checks if c.uncut)
    print("\n%d of %d cuts failed (%.0f s)%s" % (
        failed, len(checks) - uncut, time.time() - started,
        ", %d runs ended before their cut" % uncut if uncut else ""))
    for t in trees:
        print("  %s: install %s, uninstall %s" % (t.name, t.install_counts, t.uninstall_counts))
    print("cuts failed, by what was wrong:")
    for cause, found in sorted(by_cause.items(), key=lambda c: -len(c[1])):
        print("  %4d %s" % (len(found), cause))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

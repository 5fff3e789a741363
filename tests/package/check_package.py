#!/usr/bin/env python3
"""The Debian package as a sysop gets it.

Builds the package from a build tree with cpack, checks its control fields, its
maintainer scripts and the files it holds (the copyright file, the changelog of the
package's version, the configuration in /etc/ravlet), runs lintian --pedantic on it (no
error, no warning), unpacks it, asks each unpacked program for its version, and runs
the unpacked door on a pseudo-terminal on the unpacked starter files: the main screen
appears and Esc ends the door with exit code 0. The unpacked web view serves the same
starter files, and the web view's systemd unit is the one in the source tree.

    check_package.py --build-dir DIR --man-dir DIR --starter-config FILE
                     --example-config FILE --unit FILE --programs P...

Everything is made in a scratch directory that is removed at the end; neither the
build tree nor the source tree is written.
"""
import argparse
import fcntl
import gzip
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import urllib.request

STARTER_FILES = ("R7vt.CFG", "R7vt.DBF", "R7vt.DBT")
UNIT = "usr/lib/systemd/system/ravweb.service"
EXAMPLE_CONFIG = "usr/share/doc/ravlet/examples/R7vt.CFG"
CONFIG = "etc/ravlet/R7vt.CFG"
SETTINGS = "etc/ravlet/ravlet.conf"
COPYRIGHT = "usr/share/doc/ravlet/copyright"
CHANGELOG = "usr/share/doc/ravlet/changelog.gz"
LINTIAN_OVERRIDES = "usr/share/lintian/overrides/ravlet"
# Where the installed system keeps the log.
LOG_DIR = "/var/lib/ravlet"
# What the main screen shows once the log is open (not shown when it fails to open).
MAIN_SCREEN_HINT = "Press the <H> key for help."
# Esc as the kit reads it at once (a bare ESC waits for the lone-Esc time-out).
ESC = b"\x1b[27u"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    check(result.returncode == 0,
          f"{' '.join(args)} ended with {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def build_package(build_dir, out_dir, version):
    run(["cpack", "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
         "-B", out_dir])
    debs = [f for f in os.listdir(out_dir) if f.endswith(".deb")]
    check(len(debs) == 1, f"cpack made {debs}, not one package")
    check(re.fullmatch(rf"ravlet_{re.escape(version)}_[a-z0-9]+\.deb", debs[0]),
          f"unexpected package file name {debs[0]}")
    return os.path.join(out_dir, debs[0])


def check_control(deb, version):
    fields = {}
    for name in ("Package", "Version", "Maintainer", "Description", "Depends"):
        fields[name] = run(["dpkg-deb", "-f", deb, name]).strip()
    print("\n".join(f"{k}: {v.splitlines()[0] if v else ''}" for k, v in fields.items()))
    check(fields["Package"] == "ravlet", f"package name {fields['Package']!r}")
    check(fields["Version"] == version, f"package version {fields['Version']!r}")
    check(fields["Maintainer"] and fields["Description"], "maintainer or description missing")
    # dpkg-shlibdeps names the libraries the programs are linked with.
    # adduser for the postinst, which makes the group of the log.
    for library in ("libsodium", "libcups", "libmicrohttpd", "libc6", "adduser"):
        check(library in fields["Depends"], f"Depends lacks {library}: {fields['Depends']!r}")
    for program in ("ravlet", "ravpack", "ravsetup", "ravcheck", "ravweb", "ravbackup"):
        check(re.search(rf"\b{program}\b", fields["Description"]),
              f"the description does not name {program}")


def check_control_area(deb, scratch):
    """The conffiles and the maintainer scripts: the group and the log's directory."""
    control = os.path.join(scratch, "control")
    run(["dpkg-deb", "-e", deb, control])
    with open(os.path.join(control, "conffiles")) as f:
        check(f.read().split() == ["/" + CONFIG, "/" + SETTINGS],
              f"conffiles is not /{CONFIG} and /{SETTINGS}")
    for script in ("postinst", "postrm"):
        path = os.path.join(control, script)
        check(os.path.isfile(path) and os.stat(path).st_mode & 0o777 == 0o755,
              f"no executable {script}")
        run(["sh", "-n", path])
    with open(os.path.join(control, "postinst")) as f:
        postinst = f.read()
    check("addgroup --quiet --system ravlet" in postinst and LOG_DIR in postinst,
          "the postinst does not make the group ravlet and " + LOG_DIR)
    with open(os.path.join(control, "postrm")) as f:
        postrm = f.read()
    # A purge takes the log only when asked.
    check(re.search(r'RAVLET_PURGE_LOG:-}" = yes \]; then\s+rm -rf ' + LOG_DIR, postrm),
          "the postrm does not keep the log unless asked")


def check_changelog_and_copyright(root, version):
    with gzip.open(os.path.join(root, CHANGELOG), "rt") as f:
        changelog = f.read()
    plain = os.path.join(root, "changelog")
    with open(plain, "w") as f:
        f.write(changelog)
    logged = run(["dpkg-parsechangelog", "-l", plain, "-S", "Version"]).strip()
    check(logged == version, f"the changelog's version is {logged!r}, the package's {version!r}")
    with open(os.path.join(root, COPYRIGHT)) as f:
        copyright = f.read()
    check(copyright.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
        "the copyright file is not in the machine-readable format")
    check("Copyright: 2026 The Ravlet developers" in copyright and
          "License: BSD-2-Clause\n Redistribution" in copyright,
          "the copyright file lacks the copyright line or the licence text")


# Run as root in a mount namespace of its own, over copies of /etc and /var/lib and an
# overlay of /usr/share, so that the machine's own files stay untouched: the postinst
# makes the group and the log's directory, the packer packs there as a user who is only
# in the group, a second configure changes nothing, a purge keeps the log and a purge
# asked to take it does.
MAINTAINER_SCRIPTS_RUN = r"""
set -eu
control=$1 root=$2 work=$3
fail() { echo "$*" >&2; exit 1; }
mkdir -p "$work/etc" "$work/varlib" "$work/up" "$work/ovl"
mount -t tmpfs tmpfs "$work/etc"
cp -a /etc/. "$work/etc/"
mount --bind "$work/etc" /etc
mount --bind "$work/varlib" /var/lib
mount -t overlay overlay -o "lowerdir=/usr/share,upperdir=$work/up,workdir=$work/ovl" /usr/share
mkdir -p /usr/share/ravlet
cp "$root"/usr/share/ravlet/* /usr/share/ravlet/
sh "$control/postinst" configure
getent group ravlet >/dev/null || fail "no group ravlet"
[ "$(stat -c '%a %U:%G' /var/lib/ravlet)" = "2775 root:ravlet" ] ||
  fail "/var/lib/ravlet is $(stat -c '%a %U:%G' /var/lib/ravlet)"
for f in R7vt.DBF R7vt.DBT; do
  [ "$(stat -c '%a %U:%G' /var/lib/ravlet/$f)" = "664 root:ravlet" ] || fail "$f: wrong owner or mode"
done
out=$(cd /var/lib/ravlet && setpriv --reuid=nobody --regid=nogroup --groups=ravlet \
      "$root/usr/bin/ravpack" 2>&1) || fail "ravpack as a member of ravlet: $out"
[ "$out" = "ravpack: packed: 0 entries kept, 0 removed" ] || fail "ravpack said: $out"
echo kept > /var/lib/ravlet/R7vt.DBT
sh "$control/postinst" configure
[ "$(cat /var/lib/ravlet/R7vt.DBT)" = kept ] || fail "a second configure replaced the log"
sh "$control/postrm" purge
[ -f /var/lib/ravlet/R7vt.DBF ] || fail "a purge removed the log"
RAVLET_PURGE_LOG=yes sh "$control/postrm" purge
[ ! -e /var/lib/ravlet ] || fail "a purge with RAVLET_PURGE_LOG=yes kept the log"
"""


def check_maintainer_scripts(scratch, root):
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("setpriv"):
        print("maintainer scripts not run: they need root, unshare and setpriv")
        return
    result = subprocess.run(
        ["unshare", "--mount", "--propagation", "private", "sh", "-c", MAINTAINER_SCRIPTS_RUN,
         "sh", os.path.join(scratch, "control"), root, os.path.join(scratch, "ns")],
        capture_output=True, text=True)
    check(result.returncode == 0, f"maintainer scripts: {result.stdout}{result.stderr}")
    print("postinst made the group ravlet and /var/lib/ravlet, where a member packed the log; "
          "a purge kept the log unless asked")


def check_lintian(deb):
    """lintian --pedantic: no error and no warning; what else it says is printed."""
    result = subprocess.run(["lintian", "--pedantic", "--info", "--display-experimental",
                             "--no-tag-display-limit", deb], capture_output=True, text=True)
    print(result.stdout, end="")
    tags = [line for line in result.stdout.splitlines() if re.match(r"[EW]: ", line)]
    check(not tags and result.returncode == 0,
          f"lintian: {tags or result.stderr}")


def expected_files(man_pages, programs):
    files = {f"usr/bin/{p}": True for p in programs}
    for page in man_pages:
        section = page.rsplit(".", 1)[1]
        files[f"usr/share/man/man{section}/{page}.gz"] = False
    for name in STARTER_FILES:
        files[f"usr/share/ravlet/{name}"] = False
    files[UNIT] = False
    files[EXAMPLE_CONFIG] = False
    for path in (CONFIG, SETTINGS, COPYRIGHT, CHANGELOG, LINTIAN_OVERRIDES):
        files[path] = False
    return files  # path -> executable


def check_listing(deb, expected):
    listing = run(["dpkg-deb", "-c", deb])
    print(listing, end="")
    found = {}
    for line in listing.splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        check(owner == "root/root", f"{path} is owned by {owner}")
        if mode.startswith("-"):
            found[path.removeprefix("./")] = mode
    check(set(found) == set(expected),
          f"missing {sorted(set(expected) - set(found))}, "
          f"not expected {sorted(set(found) - set(expected))}")
    for path, executable in expected.items():
        want = "-rwxr-xr-x" if executable else "-rw-r--r--"
        check(found[path] == want, f"{path} has mode {found[path]}, not {want}")


def check_unpacked_files(root, man_dir, man_pages, starter_config, example_config,
                         example_settings, unit):
    with open(os.path.join(root, UNIT), "rb") as a, open(unit, "rb") as b:
        packed = a.read()
        check(packed == b.read(), "the packed ravweb.service differs from the source unit")
    check(b"ExecStart=/usr/bin/ravweb --config /" + CONFIG.encode() in packed,
          "the unit does not start /usr/bin/ravweb on /" + CONFIG)
    check(b"SupplementaryGroups=ravlet" in packed and LOG_DIR.encode() in packed,
          "the unit does not serve the log in " + LOG_DIR + " as a member of ravlet")
    for page in man_pages:
        section = page.rsplit(".", 1)[1]
        with gzip.open(os.path.join(root, f"usr/share/man/man{section}/{page}.gz"), "rb") as f:
            packed = f.read()
        with open(os.path.join(man_dir, page), "rb") as f:
            check(packed == f.read(), f"the packed {page} differs from the source page")
    share = os.path.join(root, "usr/share/ravlet")
    with open(os.path.join(share, "R7vt.CFG"), "rb") as a, open(starter_config, "rb") as b:
        check(a.read() == b.read(), "the packed R7vt.CFG differs from the starter configuration")
    with open(os.path.join(root, EXAMPLE_CONFIG), "rb") as a, open(example_config, "rb") as b:
        example = a.read()
        check(example == b.read(), "the packed example R7vt.CFG differs from the source")
    # Thirteen CR LF lines whose door path finds each node's drop file by its number,
    # and whose data path is the log's directory.
    lines = example.split(b"\r\n")
    check(len(lines) == 14 and lines[13] == b"" and b"%N" in lines[4],
          f"the example R7vt.CFG is not a configuration for every node: {lines!r}")
    check(lines[1] == (LOG_DIR + "/").encode(), f"the example's data path is {lines[1]!r}")
    with open(os.path.join(root, CONFIG), "rb") as f:
        check(f.read() == example, f"/{CONFIG} is not the example configuration")
    # The settings file beside it: every line a comment, a section or blank, so that an
    # installed board runs on the defaults until the sysop takes a key in.
    with open(os.path.join(root, SETTINGS), "rb") as a, open(example_settings, "rb") as b:
        settings = a.read()
        check(settings == b.read(), f"/{SETTINGS} differs from the example settings")
    for line in settings.decode().splitlines():
        check(not line.strip() or line.startswith(";") or line.startswith("["),
              f"/{SETTINGS} sets a key: {line!r}")
    with open(os.path.join(share, "R7vt.DBF"), "rb") as f:
        header = f.read(8)
    # A dBase III table with memo file, holding no records.
    check(header[0] == 0x83 and header[4:8] == b"\0\0\0\0",
          f"the starter R7vt.DBF is not an empty log table: {header.hex()}")


def check_versions(root, programs, version):
    for program in programs:
        out = run([os.path.join(root, "usr/bin", program), "--version"])
        check(out == f"{program} {version}\n", f"{program} --version wrote {out!r}")
        print(out, end="")


def visible_text(output):
    """The printable text of terminal output with its control sequences removed."""
    text = output.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[[0-?]*[ -/]*[@-~]", "", text)  # CSI sequences
    text = re.sub(r"\x1b\][^\x07\x1b]*(\x07|\x1b\\)", "", text)  # OSC sequences
    return re.sub(r"\x1b[ -/]*[0-~]", "", text)  # other escapes


class Door:
    """The unpacked door on a pseudo-terminal of 80 x 25."""

    def __init__(self, program, cwd, env):
        self.output = b""
        self.status = None
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execve(program, [program], env)
            finally:
                os._exit(127)
        self.pidfd = os.pidfd_open(self.pid)  # readable once the door has ended
        self.line_open = True
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def pump(self, deadline):
        """Waits up to the deadline for output or the door's end and reads what came."""
        watched = [self.pidfd] + ([self.master] if self.line_open else [])
        ready, _, _ = select.select(watched, [], [], max(0.0, deadline - time.monotonic()))
        if self.master in ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:  # EIO: every slave side is closed
                data = b""
            self.output += data
            self.line_open = bool(data)

    def wait_for_text(self, text, seconds=10):
        deadline = time.monotonic() + seconds
        while text not in visible_text(self.output):
            if time.monotonic() >= deadline or self.ended():
                return False
            self.pump(deadline)
        return True

    def send(self, data):
        os.write(self.master, data)

    def ended(self):
        if self.pid is None:
            return True
        pid, status = os.waitpid(self.pid, os.WNOHANG)
        if pid == 0:
            return False
        self.status = os.waitstatus_to_exitcode(status)
        self.pid = None
        return True

    def wait_for_exit(self, seconds=10):
        deadline = time.monotonic() + seconds
        while not self.ended():
            if time.monotonic() >= deadline:
                return False
            self.pump(deadline)
        return True

    def close(self):
        if self.pid is not None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.pidfd)
        os.close(self.master)


def check_door(root, scratch):
    """The door on the starter files: R7vt.CFG in the node's starting directory, its
    data path naming the log's own directory beside it, as on a BBS."""
    node = os.path.join(scratch, "node")
    log = os.path.join(scratch, "log")
    os.mkdir(node)
    os.mkdir(log)
    share = os.path.join(root, "usr/share/ravlet")
    for name in ("R7vt.DBF", "R7vt.DBT"):
        shutil.copy(os.path.join(share, name), log)
    with open(os.path.join(share, "R7vt.CFG"), "rb") as f:
        lines = f.read().split(b"\r\n")
    title = lines[0].decode("ascii")
    lines[1] = b"../log/"  # the data path, from the starting directory
    with open(os.path.join(node, "R7vt.CFG"), "wb") as f:
        f.write(b"\r\n".join(lines))

    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_CTYPE", "NO_COLOR")}
    env.update(LANG="C.UTF-8", TERM="xterm-256color", COLUMNS="80", LINES="25",
               RVKEY="sysop", NETNAME="Sysop")
    door = Door(os.path.join(root, "usr/bin/ravlet"), node, env)
    try:
        seen = door.wait_for_text(MAIN_SCREEN_HINT) and door.wait_for_text(title)
        check(seen, f"no main screen with {title!r}; the door wrote:\n{visible_text(door.output)}")
        door.send(ESC)
        check(door.wait_for_exit(), "the door did not end after Esc")
        check(door.status == 0, f"the door ended with {door.status}")
    finally:
        door.close()
    print(f"ravlet showed its main screen on the starter files and ended with {door.status}")


def check_web_view(root, scratch):
    """The unpacked web view on the starter files: its first page, with no entries."""
    node = os.path.join(scratch, "web")
    os.mkdir(node)
    share = os.path.join(root, "usr/share/ravlet")
    for name in STARTER_FILES:
        shutil.copy(os.path.join(share, name), node)
    web = subprocess.Popen([os.path.join(root, "usr/bin/ravweb"), "-C", "R7vt.CFG",
                            "--listen", "127.0.0.1:0"], cwd=node, stderr=subprocess.PIPE)
    try:
        line = web.stderr.readline().decode("utf-8", "replace")
        found = re.search(r"on http://127\.0\.0\.1:(\d+)/", line)
        check(found, f"ravweb did not say where it listens: {line!r}")
        url = f"http://127.0.0.1:{found.group(1)}/"
        with urllib.request.urlopen(url, timeout=10) as answer:
            page = answer.read().decode("utf-8")
            check(answer.status == 200, f"{url} answered {answer.status}")
        check("The log has no entries yet." in page, f"unexpected first page:\n{page}")
        web.send_signal(signal.SIGTERM)
        check(web.wait(timeout=10) == 0, f"ravweb ended with {web.returncode}")
    finally:
        if web.poll() is None:
            web.kill()
            web.wait()
        web.stderr.close()
    print(f"ravweb served the starter log and ended with {web.returncode}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--man-dir", required=True)
    parser.add_argument("--starter-config", required=True)
    parser.add_argument("--example-config", required=True)
    parser.add_argument("--example-settings", required=True)
    parser.add_argument("--unit", required=True)
    parser.add_argument("--programs", nargs="+", required=True)
    parser.add_argument("--version", required=True, help="the project's version")
    args = parser.parse_args()
    man_pages = sorted(f for f in os.listdir(args.man_dir) if re.search(r"\.[1-9]$", f))

    with tempfile.TemporaryDirectory(prefix="rvpkg") as scratch:
        try:
            deb = build_package(args.build_dir, os.path.join(scratch, "out"), args.version)
            check_control(deb, args.version)
            check_control_area(deb, scratch)
            check_lintian(deb)
            check_listing(deb, expected_files(man_pages, args.programs))
            root = os.path.join(scratch, "root")
            run(["dpkg-deb", "-x", deb, root])
            check_unpacked_files(root, args.man_dir, man_pages, args.starter_config,
                                 args.example_config, args.example_settings, args.unit)
            check_changelog_and_copyright(root, args.version)
            check_maintainer_scripts(scratch, root)
            check_versions(root, args.programs, args.version)
            check_door(root, scratch)
            check_web_view(root, scratch)
        except Failure as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Reads a running program's accessible tree over AT-SPI, as a screen reader does.

    atspi_probe.py APP wait                 waits (up to 20 s) until APP is on the bus
    atspi_probe.py APP tree [PATH]          the tree (or the subtree at PATH) as JSON
    atspi_probe.py APP press PATH           does the first action of the object at PATH
    atspi_probe.py APP find PATH            the object at PATH alone, without children
    atspi_probe.py APP table PATH           the Table interface's row and column counts
    atspi_probe.py APP cell PATH ROW COL    the cell at ROW, COL of the table at PATH, as
                                            a screen reader moving by cells reads it
    atspi_probe.py APP serve                one command a line on stdin ("tree PATH",
                                            "find PATH", "press PATH", "table PATH",
                                            "cell PATH ROW COL", "wait", "heard"), one JSON
                                            line each on stdout ({"error": ...} when it fails);
                                            "heard": the name changes told since the last
                                            "heard" ({"events": [{"name", "role"}, ...]}), what
                                            a screen reader would speak of them

"serve" is a screen reader that stays: it listens to the program's events
between commands, keeps what libatspi caches, and sees changes only as the
program tells of them.

PATH is a list of names joined by '/': each is looked for (breadth first)
below the one before, so "4通道操作/单次" is the button 单次 of that group.
A name may end in "@ROLE" to pick the role too ("运行状态：通讯中@image").
Each object comes out as {"name", "role", "description", "states", "interfaces",
"text" (the Text interface's whole text, or null), "caret", "value" (the Value
interface's, or null), "extents" ([x, y, w, h] on the screen), "children"}.
The exit status is 0, or 1 with the reason on stderr.
"""
import json
import sys
import time

import pyatspi


def app_named(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def text_of(acc):
    try:
        t = acc.queryText()
    except NotImplementedError:
        return None, None
    return t.getText(0, t.characterCount), t.caretOffset


def value_of(acc):
    try:
        return acc.queryValue().currentValue
    except NotImplementedError:
        return None


def describe(acc, depth):
    text, caret = text_of(acc)
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        extents = None
    node = {
        "name": acc.name,
        "role": acc.getRoleName(),
        "description": acc.description,
        "states": sorted(s.value_nick for s in acc.getState().getStates()),
        "interfaces": sorted(acc.get_interfaces()),
        "text": text,
        "caret": caret,
        "value": value_of(acc),
        "extents": extents,
    }
    if depth != 0:
        node["children"] = [describe(c, depth - 1) for c in acc if c is not None]
    return node


def matches(acc, step):
    name, _, role = step.partition("@")
    return acc.name == name and (not role or acc.getRoleName() == role)


# Objects found by path, while they live: a reader keeps hold of what it
# found, and a search of a big window lists thousands of objects.
_found = {}


def find(root, path):
    acc = _found.get((root, path))
    if acc is not None:
        try:
            acc.getRoleName()
            return acc
        except Exception:
            del _found[(root, path)]
    acc = find_anew(root, path)
    _found[(root, path)] = acc
    return acc


def find_anew(root, path):
    acc = root
    for step in [s for s in path.split("/") if s]:
        queue = list(acc)
        found = None
        while queue:
            c = queue.pop(0)
            if c is None:
                continue
            if matches(c, step):
                found = c
                break
            queue.extend(c)
        if found is None:
            raise LookupError("no object named %r under %r" % (step, acc.name))
        acc = found
    return acc


def run(app, command, rest):
    """One command: its JSON answer, or raises LookupError / RuntimeError."""
    if command == "cell":
        path, row, column = " ".join(rest).rsplit(" ", 2)
        table = find(app, path).queryTable()
        cell = table.getAccessibleAt(int(row), int(column))
        if cell is None:
            raise LookupError("no cell at %s, %s of %r" % (row, column, path))
        return describe(cell, 0)
    target = find(app, rest[0]) if rest and rest[0] else app
    if command == "table":
        table = target.queryTable()
        return {"rows": table.nRows, "columns": table.nColumns}
    if command == "tree":
        return describe(target, -1)
    if command == "find":
        return describe(target, 0)
    if command == "press":
        action = target.queryAction()
        if action.nActions < 1 or not action.doAction(0):
            raise RuntimeError("%s has no action to do" % rest[0])
        return {}
    raise RuntimeError("unknown command %s" % command)


def pump(seconds):
    from gi.repository import GLib

    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.01)


def serve(name):
    from gi.repository import GLib

    app = None
    heard = []

    def listener(event):
        # Listening makes libatspi keep its cache current from the events.
        if event.type.startswith("object:property-change:accessible-name") and len(heard) < 1000:
            try:
                heard.append({"name": event.source.name, "role": event.source.getRoleName()})
            except Exception:  # the object went meanwhile
                pass

    for kind in ("object:state-changed", "object:text-changed", "object:property-change",
                 "object:children-changed", "window:create"):
        pyatspi.Registry.registerEventListener(listener, kind)

    def on_line(channel, condition):
        nonlocal app
        line = sys.stdin.readline()
        if not line:
            pyatspi.Registry.stop()
            return False
        words = line.rstrip("\n").split(" ", 1)
        command, rest = words[0], words[1:]
        try:
            if app is None or command == "wait":
                deadline = time.monotonic() + 20
                app = app_named(name)
                while app is None and time.monotonic() < deadline:
                    pump(0.1)  # the desktop learns of new programs through events
                    app = app_named(name)
                if app is None:
                    raise RuntimeError("%s is not on the accessibility bus" % name)
            if command == "heard":
                answer = {"events": list(heard)}
                heard.clear()
            else:
                answer = {} if command == "wait" else run(app, command, rest)
        except (LookupError, RuntimeError, NotImplementedError) as e:
            answer = {"error": str(e)}
        except Exception as e:  # a dead object, a bus error: said, and the next command still runs
            answer = {"error": "%s: %s" % (type(e).__name__, e)}
        sys.stdout.write(json.dumps(answer, ensure_ascii=False) + "\n")
        sys.stdout.flush()
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_line)
    # The screen reader's own loop (Orca's too): with it, libatspi caches what it read.
    pyatspi.Registry.start()
    return 0


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    name, command, rest = argv[1], argv[2], argv[3:]
    if command == "serve":
        return serve(name)
    deadline = time.monotonic() + (20 if command == "wait" else 5)
    app = app_named(name)
    while app is None and time.monotonic() < deadline:
        time.sleep(0.1)
        app = app_named(name)
    if app is None:
        sys.stderr.write("%s is not on the accessibility bus\n" % name)
        return 1
    if command == "wait":
        return 0
    try:
        answer = run(app, command, rest)
    except (LookupError, RuntimeError, NotImplementedError) as e:
        sys.stderr.write("%s\n" % e)
        return 1
    json.dump(answer, sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

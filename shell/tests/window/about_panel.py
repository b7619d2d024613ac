"""What the About panel shows, read through the accessibility bus (AT-SPI):
the icon, "Kova", "0.9.1" and its Close button, and nothing else.

    about_panel.py    (the client started with its accessibility bridge on)

Waits up to 10 s for the panel; exits 0 when it shows exactly that, else
prints what it shows and exits 1. Runs under Debian's python3 (pyatspi).
"""
import sys
import time

import pyatspi

EXPECTED = [("icon", ""), ("label", "Kova"), ("label", "0.9.1"), ("push button", "Close")]
LAYOUT = {"filler", "panel"}  # boxes without content of their own


def find_panel():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.getRoleName() == "dialog" and child.name == "About Kova":
                return child
    return None


def shown(node, found):
    """The shown (not hidden) descendants with content, in tree order."""
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None or not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        if child.getRoleName() not in LAYOUT:
            found.append(child)
        shown(child, found)
    return found


def main():
    panel = None
    for _ in range(100):
        panel = find_panel()
        if panel is not None:
            break
        time.sleep(0.1)
    if panel is None:
        print("no About Kova panel on the accessibility bus")
        return 1
    items = shown(panel, [])
    seen = [(item.getRoleName(), item.name) for item in items]
    problems = []
    if seen != EXPECTED:
        problems.append(f"shows {seen}, expected {EXPECTED}")
    icons = [item for item in items if item.getRoleName() == "icon"]
    if icons:
        width, height = icons[0].queryImage().getImageSize()
        if width <= 0 or height <= 0:
            problems.append(f"the icon is {width} x {height}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

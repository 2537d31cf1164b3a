#!/usr/bin/env python3
"""Writes a preference file: make_prefs.py FILE Section/Sub/Name=value ..."""

import sys
from xml.sax.saxutils import escape, quoteattr


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tree = {}
    for setting in sys.argv[2:]:
        path, _, value = setting.partition("=")
        *sections, name = path.split("/")
        node = tree
        for section in sections:
            node = node.setdefault(section, {})
        node[name] = value

    def write(node):
        out = []
        for key, value in node.items():
            if isinstance(value, dict):
                out.append("<section name=%s>%s</section>" % (quoteattr(key), write(value)))
            else:
                out.append("<preference name=%s>%s</preference>" % (quoteattr(key), escape(value)))
        return "".join(out)

    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<preferences xmlns="http://www.velmor.com/preference/2004/05">\n')
        out.write(write(tree))
        out.write("\n</preferences>\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Every Japanese message the program reports has its English form in the
catalogue (src/model/messages.cc): the literals handed to the reporters and to
the compiler's failure helpers are read from the sources and looked up there,
with each literal standing for its Japanese text with the values left out."""
import glob
import os
import re
import unittest

SOURCE = os.environ["ZELVO_SOURCE"]
JAPANESE = re.compile(r"[\u3000-\u9fff\uff00-\uffef]")
# A call that reports: the reporters themselves and the helpers the compiler
# and the preprocessing stages fail through.
REPORTING = re.compile(
    r"\b(?:reportSyntaxError|showSystemMessage|report|fail|failWith|withLetter|formatted)\s*\(")
LITERAL = re.compile(r'u"((?:[^"\\]|\\.)*)"')
ENTRY = re.compile(r'\{u"((?:[^"\\]|\\.)*)",\s*u"((?:[^"\\]|\\.)*)"\}')


def unescape(text):
    return text.replace('\\n', "\n").replace('\\"', '"').replace("\\\\", "\\")


def catalogue():
    with open(os.path.join(SOURCE, "src", "model", "messages.cc"), encoding="utf-8") as f:
        return {unescape(j): unescape(e) for j, e in ENTRY.findall(f.read())}


def pattern(entry):
    """A regular expression for the pieces of an entry's Japanese text."""
    parts = re.split(r"%[dcs]", entry)
    return parts


def reported_literals():
    """(file, line, text) of Japanese literals inside reporting calls."""
    found = []
    for path in glob.glob(os.path.join(SOURCE, "src", "**", "*.cc"), recursive=True):
        if path.endswith("_test.cc") or os.sep + "view" + os.sep in path or path.endswith("messages.cc"):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for call in REPORTING.finditer(text):
            # The call's arguments, up to its closing parenthesis.
            depth, at = 1, call.end()
            while depth and at < len(text):
                depth += {"(": 1, ")": -1}.get(text[at], 0)
                at += 1
            for literal in LITERAL.finditer(text, call.end(), at):
                value = unescape(literal.group(1))
                if JAPANESE.search(value):
                    found.append((os.path.relpath(path, SOURCE), text.count("\n", 0, literal.start()) + 1, value))
    return found


class Catalogue(unittest.TestCase):
    def test_every_reported_japanese_text_has_an_english_form(self):
        entries = catalogue()
        self.assertGreater(len(entries), 150)
        pieces = {piece for entry in entries for piece in pattern(entry) if JAPANESE.search(piece)}
        literals = reported_literals()
        self.assertGreater(len(literals), 150)
        for path, line, value in literals:
            with self.subTest(at=f"{path}:{line}"):
                # A literal is a whole entry, or a piece of one built around
                # its values ("X" + number + "に遅延指定は使えません").
                self.assertTrue(value in entries or value in pieces or
                                any(value in entry for entry in entries), value)

    def test_english_forms_keep_the_values(self):
        for japanese, english in catalogue().items():
            with self.subTest(japanese=japanese):
                self.assertEqual(re.findall(r"%[dcs]", japanese), re.findall(r"%[dcs]", english))


if __name__ == "__main__":
    unittest.main()

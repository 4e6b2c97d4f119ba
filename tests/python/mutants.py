"""Seeded mutations of a deck, the kinds of damage the readers' fuzz tests deal: the text cut
anywhere, lines deleted or doubled, words replaced by garbage, edge and huge values, or by words of
the deck's own language."""
import random

GARBAGE = ["", "x", "--", "**", ",", "-1", "0", "-0", "1", "3", "1.5", "1e-300", "1e300", "-1e300",
           "1e999", "2147483647", "-2147483648", "99999999999", "nan", "inf", "0.0.0", "\udcff\udcfe",
           "1\x002"]
DECK_WORDS = ["INCLUDE", "ALL", "CONST", "EQUALX", "TABLE", "POWERLAW", "ON", "IMPLICIT", "IMPES",
              "RPTSTEP", "LAST_TIME", "OPEN"]


class Mutator:
    def __init__(self, seed, keywords=DECK_WORDS):
        self.random = random.Random(seed)
        self.words = GARBAGE + list(keywords)

    def mutate(self, text):
        kind = self.random.randrange(5)
        lines = text.split("\n")
        if kind == 0:
            return text[:self.random.randrange(len(text))]
        if kind == 1:
            first = self.random.randrange(len(lines))
            del lines[first:first + 1 + self.random.randrange(3)]
            return "\n".join(lines)
        if kind == 2:
            at = self.random.randrange(len(lines))
            lines.insert(at, lines[at])
            return "\n".join(lines)
        text = self.replace_word(text)
        return text if kind == 3 else self.replace_word(text)

    def replace_word(self, text):
        words = text.split()
        if not words:
            return text
        at = self.random.randrange(len(words))
        words[at] = self.random.choice(self.words)
        # The words keep their lines: each line is rebuilt from its own words.
        rebuilt, k = [], 0
        for line in text.split("\n"):
            count = len(line.split())
            rebuilt.append(" ".join(words[k:k + count]))
            k += count
        return "\n".join(rebuilt)

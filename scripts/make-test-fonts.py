#!/usr/bin/python3
# Writes the fonts the test prefix stands in for Windows' own with, under
# Windows' file names and family names, into FONTS_FOLDER:
#
#   meiryo.ttc   Meiryo: Noto Sans CJK JP cut to what a Japanese font of
#                Windows holds (ASCII, Latin-1, the JIS characters of code page
#                932), so that Hangul, simplified Chinese forms, emoji and
#                most symbols are missing from it, as they are from Meiryo
#   seguiemj.ttf Segoe UI Emoji: Symbola (emoji and symbols, one colour)
#   malgun.ttf   Malgun Gothic: the Korean face of Noto Sans CJK
#   msyh.ttc     Microsoft YaHei: the simplified Chinese face of Noto Sans CJK
#   Nirmala.ttf  Nirmala UI: Lohit Devanagari
#
# Usage: make-test-fonts.py FONTS_FOLDER   (Debian's python3-fonttools,
# fonts-noto-cjk, fonts-symbola and fonts-lohit-deva)
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
SYMBOLA = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"
LOHIT = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf"
NOTO_FACES = {"JP": 0, "KR": 1, "SC": 2}


def rename(font, family):
    """Gives the font Windows' family name, as Windows' own file has it."""
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 4, 16, 21):
            names.removeNames(nameID=record.nameID)
    names.setName(family, 1, 3, 1, 0x409)
    names.setName("Regular", 2, 3, 1, 0x409)
    names.setName(family, 4, 3, 1, 0x409)
    names.setName(family.replace(" ", "") + "-Regular", 6, 3, 1, 0x409)
    if "CFF " in font:
        # The CFF table names the font too; DirectWrite and GDI read the name table.
        cff = font["CFF "].cff
        cff.fontNames = [family.replace(" ", "") + "-Regular"]


def save_collection(font, path):
    collection = TTCollection()
    collection.fonts = [font]
    collection.save(path)


def code_page_932():
    """Every character code page 932 (Windows' Japanese) encodes."""
    chars = set(range(0x20, 0x7F)) | set(range(0xA0, 0x100))
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in range(0x40, 0xFD):
            try:
                text = bytes([lead, trail]).decode("cp932")
            except UnicodeDecodeError:
                continue
            chars.update(ord(c) for c in text)
    chars.update(range(0xFF61, 0xFFA0))  # half-width katakana
    return chars


def main():
    folder = sys.argv[1]
    collection = TTCollection(NOTO_CJK)

    japanese = collection.fonts[NOTO_FACES["JP"]]
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=code_page_932())
    subsetter.subset(japanese)
    rename(japanese, "Meiryo")
    save_collection(japanese, f"{folder}/meiryo.ttc")

    korean = collection.fonts[NOTO_FACES["KR"]]
    rename(korean, "Malgun Gothic")
    korean.save(f"{folder}/malgun.ttf")

    chinese = TTCollection(NOTO_CJK).fonts[NOTO_FACES["SC"]]
    rename(chinese, "Microsoft YaHei")
    save_collection(chinese, f"{folder}/msyh.ttc")

    emoji = TTFont(SYMBOLA)
    rename(emoji, "Segoe UI Emoji")
    emoji.save(f"{folder}/seguiemj.ttf")

    devanagari = TTFont(LOHIT)
    rename(devanagari, "Nirmala UI")
    devanagari.save(f"{folder}/Nirmala.ttf")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the small PDF fixtures of the PDF extractor tests into this folder.

Each file is written by hand, object by object, with a correct cross-reference table, so the
tests depend on nothing but the reader under test. Run it again after changing a fixture.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def write_pdf(name, pages, info=None):
    """pages: list of dicts with 'content' (content stream text) and 'annots' (list of
    annotation dictionaries as PDF source text, without the /Type /Subtype /Rect keys)."""
    objects = {}
    next_id = [1]

    def new_id():
        i = next_id[0]
        next_id[0] += 1
        return i

    catalog_id, pages_id, font_id = new_id(), new_id(), new_id()
    objects[font_id] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    page_ids = []
    for page in pages:
        page_id, content_id = new_id(), new_id()
        page_ids.append(page_id)
        stream = page["content"].encode("latin-1")
        objects[content_id] = ("<< /Length %d >>\nstream\n" % len(stream)).encode("latin-1") + stream + b"\nendstream"
        annot_ids = []
        for k, annot in enumerate(page.get("annots", [])):
            annot_id = new_id()
            annot_ids.append(annot_id)
            y = 700 - 30 * k
            objects[annot_id] = "<< /Type /Annot /Subtype /Link /Rect [72 %d 300 %d] /Border [0 0 0] %s >>" % (
                y, y + 20, annot)
        annots = " /Annots [%s]" % " ".join("%d 0 R" % a for a in annot_ids) if annot_ids else ""
        objects[page_id] = (
            "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
            "/Resources << /Font << /F1 %d 0 R >> >>%s >>" % (pages_id, content_id, font_id, annots))
    objects[pages_id] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (
        " ".join("%d 0 R" % p for p in page_ids), len(page_ids))
    objects[catalog_id] = "<< /Type /Catalog /Pages %d 0 R >>" % pages_id
    info_id = None
    if info:
        info_id = new_id()
        objects[info_id] = "<< " + " ".join("/%s %s" % (k, v) for k, v in info.items()) + " >>"

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for i in sorted(objects):
        offsets[i] = len(out)
        body = objects[i]
        if isinstance(body, str):
            body = body.encode("latin-1")
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    count = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % count
    for i in range(1, count):
        out += b"%010d 00000 n \n" % offsets[i]
    trailer = "<< /Size %d /Root %d 0 R%s >>" % (count, catalog_id, " /Info %d 0 R" % info_id if info_id else "")
    out += b"trailer\n" + trailer.encode("latin-1") + b"\nstartxref\n%d\n%%%%EOF\n" % xref
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(out)


def text_content(*lines):
    parts = ["BT /F1 12 Tf 72 740 Td 14 TL"]
    for line in lines:
        parts.append("%s Tj T*" % pdf_string(line))
    parts.append("ET")
    return "\n".join(parts)


def uri(address):
    return "/A << /S /URI /URI %s >>" % pdf_string(address)


# Information dictionary: a title with blanks and line breaks around it, a blank subject,
# keywords separated by ";" and ",," with blanks around the pieces.
write_pdf("info.pdf",
          [{"content": text_content("Crawler report", "for the SEO team")}],
          info={"Title": pdf_string("  \n Quarterly Crawl Report \r\n "),
                "Author": pdf_string("Jana Beispiel"),
                "Subject": pdf_string("   \t "),
                "Keywords": pdf_string(" SEO; Crawler,, PDF ")})

# Links: two web links on page 1 (b before a, so order by address would differ), an internal
# link without a web address between them, and the first address again on page 2.
write_pdf("links.pdf",
          [{"content": text_content("First page with links"),
            "annots": [uri("https://example.com/b"), "/Dest [0 /Fit]", uri("https://example.com/a")]},
           {"content": text_content("Second page"),
            "annots": [uri("https://example.com/b")]}])

# No text layer: three pages of drawn shapes only, one web link on the last page.
shapes = "0.2 0.4 0.6 rg 72 72 200 300 re f 0 0 0 RG 100 500 m 400 600 l S"
write_pdf("no-text.pdf",
          [{"content": shapes}, {"content": shapes},
           {"content": shapes, "annots": [uri("https://example.com/scan")]}])

# The same words, once in capitals and once in small letters.
write_pdf("case-upper.pdf", [{"content": text_content("THE QUICK BROWN FOX", "JUMPS OVER THE LAZY DOG")}])
write_pdf("case-lower.pdf", [{"content": text_content("the quick brown fox", "jumps over the lazy dog")}])
# Different words, for a simhash that must differ.
write_pdf("other.pdf", [{"content": text_content("Completely unrelated sentence", "about gardening tools")}])

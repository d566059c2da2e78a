#!/usr/bin/env python3
"""Writes inline_strings.xlsx by hand with zipfile, in a style unlike
libxlsxwriter's: every element under a namespace prefix ("x:"), inline
strings only (no shared-strings part), a rich-text run, cells with and
without references, an empty row, and the second sheet active."""
import zipfile

NS = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'

content_types = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/book/main.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/book/s1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/book/s2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/book/look.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>
</Types>'''

root_rels = '''<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="a1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="book/main.xml"/>
</Relationships>'''

workbook = f'''<?xml version="1.0" encoding="UTF-8"?>
<x:workbook {NS}>
<x:bookViews><x:workbookView activeTab="1"/></x:bookViews>
<x:sheets>
<x:sheet name="Notes" sheetId="1" r:id="q1"/>
<x:sheet name="Fixtures" sheetId="2" r:id="q2"/>
</x:sheets>
</x:workbook>'''

wb_rels = '''<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="q1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="s1.xml"/>
<Relationship Id="q2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/book/s2.xml"/>
<Relationship Id="q3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="look.xml"/>
</Relationships>'''

styles = f'''<?xml version="1.0" encoding="UTF-8"?>
<x:styleSheet {NS}>
<x:fonts count="2"><x:font><x:sz val="11"/></x:font><x:font><x:b/><x:sz val="11"/></x:font></x:fonts>
<x:cellXfs count="2"><x:xf fontId="0"/><x:xf fontId="1"/></x:cellXfs>
</x:styleSheet>'''

def istr(ref, text, style=None):
    s = f' s="{style}"' if style is not None else ''
    r = f' r="{ref}"' if ref else ''
    return f'<x:c{r}{s} t="inlineStr"><x:is><x:t xml:space="preserve">{text}</x:t></x:is></x:c>'

sheet1 = f'''<?xml version="1.0" encoding="UTF-8"?>
<x:worksheet {NS}><x:sheetData>
<x:row r="1">{istr("A1", "Not the active sheet")}</x:row>
</x:sheetData></x:worksheet>'''

sheet2 = f'''<?xml version="1.0" encoding="UTF-8"?>
<x:worksheet {NS}><x:sheetData>
<x:row r="1">{istr("A1", "Name", 1)}{istr("B1", "Address", 1)}{istr("C1", "Level", 1)}{istr("D1", "Enabled", 1)}{istr("F1", "Note", 1)}</x:row>
<x:row r="2">{istr(None, "Linea 40")}<x:c><x:v>1</x:v></x:c><x:c t="n"><x:v>0.5</x:v></x:c><x:c t="b"><x:v>1</x:v></x:c>{istr(None, "under no header")}<x:c t="inlineStr"><x:is><x:r><x:t>rich </x:t></x:r><x:r><x:rPr><x:b/></x:rPr><x:t>text</x:t></x:r></x:is></x:c></x:row>
<x:row r="4"><x:c r="A4" t="inlineStr"><x:is><x:t>Cove &amp; &lt;24&gt; \u00e9</x:t></x:is></x:c><x:c r="B4"><x:v>513</x:v></x:c><x:c r="D4" t="b"><x:v>0</x:v></x:c><x:c r="F4" t="str"><x:f>"a"&amp;"b"</x:f><x:v>ab</x:v></x:c></x:row>
</x:sheetData></x:worksheet>'''

with zipfile.ZipFile("inline_strings.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", content_types)
    z.writestr("_rels/.rels", root_rels)
    z.writestr("book/main.xml", workbook)
    z.writestr("book/_rels/main.xml.rels", wb_rels)
    z.writestr("book/look.xml", styles)
    z.writestr("book/s1.xml", sheet1)
    z.writestr("book/s2.xml", sheet2)

#!/usr/bin/env python3
"""The translation checker that the build runs: what it accepts and refuses."""
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'i18n'))
import translations  # noqa: E402


def catalog(messages):
    body = ''.join(
        f'<message><source>{source}</source><translation{attributes}>{text}</translation></message>'
        for source, text, attributes in messages)
    return ('<?xml version="1.0" encoding="utf-8"?><!DOCTYPE TS><TS version="2.1" language="de">'
            f'<context><name>Ferrow</name>{body}</context></TS>')


class TranslationCheckTest(unittest.TestCase):
    def problems(self, messages, sources=None, raw=None):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, 'ferrow_de.ts'), 'w', encoding='utf-8') as out:
                out.write(raw if raw is not None else catalog(messages))
            return translations.check(folder, sources)

    def test_placeholders(self):
        cases = [
            ('%@ blocked', '%@ blockiert', True),
            ('Step %d of %d', 'Schritt %d von %d', True),
            ('Showing %1 of %2', '%2 – davon %1 angezeigt', True),
            ('%.0f%%', '%.0f %%', True),
            ('Resend in %llds', 'Erneut senden in %lld s', True),
            ('%@ blocked', 'blockiert', False),
            ('%@ of %d', '%d von %@', False),
            ('Step %d of %d', 'Schritt %d', False),
            ('Resend in %llds', 'Erneut senden in %ds', False),
            ('%.1fK', '%.0fK', False),
            ('%1 domains', '%2 Domains', False),
            ('%.0f%%', '%.0f Prozent', False),
            ('Updated %@', 'Aktualisiert %@ %@', False),
        ]
        for source, text, accepted in cases:
            with self.subTest(source=source, text=text):
                found = self.problems([(source, text, '')])
                self.assertEqual(found == [], accepted, found)

    def test_unfinished_and_empty_entries_are_refused(self):
        for text, attributes in [('', ' type="unfinished"'), ('Fertig', ' type="unfinished"'), ('', ''), ('  ', '')]:
            with self.subTest(text=text, attributes=attributes):
                found = self.problems([('Done', text, attributes)])
                self.assertEqual(len(found), 1)
                self.assertIn('unfinished', found[0])

    def test_a_text_of_the_code_missing_from_a_catalog_is_refused(self):
        found = self.problems([('Done', 'Fertig', '')], sources=['Done', 'Cancel'])
        self.assertEqual(len(found), 1)
        self.assertIn("missing: 'Cancel'", found[0])

    def test_a_damaged_catalog_is_refused(self):
        found = self.problems([], raw='<TS><context><message><source>Done')
        self.assertEqual(len(found), 1)
        self.assertIn('not a valid catalog', found[0])

    def test_right_to_left_lines_start_right_to_left(self):
        # A line whose first letter is Latin reads left to right, its words
        # reversed ("Ferrow by Zunia" as "Zunia by Ferrow"): an Arabic line
        # must start with an Arabic letter or the right-to-left mark.
        cases = [
            ('Ferrow by Zunia', 'Ferrow من Zunia', False),
            ('Ferrow by Zunia', '\u200fFerrow من Zunia', True),
            ('Ferrow', 'Ferrow', False),
            ('Ferrow', '\u200fFerrow', True),
            ('%.1fK', '%.1f ألف', True),
            ('%lld blocked', '%lld محظور', True),
            ('%.0f%%', '%.0f%%', True),
            ('Blocked', 'محظور', True),
        ]
        for source, text, accepted in cases:
            with self.subTest(text=text):
                with tempfile.TemporaryDirectory() as folder:
                    with open(os.path.join(folder, 'ferrow_ar.ts'), 'w', encoding='utf-8') as out:
                        out.write(catalog([(source, text, '')]).replace('language="de"', 'language="ar"'))
                    found = translations.check(folder, None)
                self.assertEqual(found == [], accepted, found)
        # Left-to-right languages are not concerned.
        self.assertEqual(self.problems([('Ferrow by Zunia', 'Ferrow von Zunia', '')]), [])

    def test_a_latin_name_ending_in_signs_keeps_them_on_its_right(self):
        # "Pro++" in a right-to-left line reads "++Pro" unless U+200E
        # follows the signs.
        cases = [
            ('Pro++', '\u200fPro++', False),
            ('Pro++', '\u200fPro++\u200e', True),
            ('Pro++ Protection', 'حماية Pro++', False),
            ('Pro++ Protection', 'حماية Pro++\u200e', True),
            ('C# code', 'شفرة C#', False),
            ('Step %d', 'الخطوة %d', True),
        ]
        for source, text, accepted in cases:
            with self.subTest(text=text):
                with tempfile.TemporaryDirectory() as folder:
                    with open(os.path.join(folder, 'ferrow_ar.ts'), 'w', encoding='utf-8') as out:
                        out.write(catalog([(source, text, '')]).replace('language="de"', 'language="ar"'))
                    found = translations.check(folder, None)
                self.assertEqual(found == [], accepted, found)
        self.assertEqual(self.problems([('Pro++', 'Pro++', '')]), [])

    def test_the_texts_speak_of_a_desktop(self):
        # Touch words and other systems' or internal names read wrong on a
        # Linux desktop: "click", "system tray", the system's dialog.
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'src', 'app', 'ui', 'i18n')
        _, entries = translations.read_catalog(os.path.join(folder, 'ferrow_de.ts'))
        foreign = re.compile(r'\b(double[- ]?)?tap(s|ped|ping)?\b|menu bar|ferrow-helper', re.IGNORECASE)
        self.assertEqual([str(source) for source in entries if foreign.search(source)], [])

    def test_update_keeps_translations_and_marks_new_texts(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'ferrow_de.ts')
            with open(path, 'w', encoding='utf-8') as out:
                out.write(catalog([('Done', 'Fertig', ''), ('Gone', 'Weg', '')]))
            language, entries = translations.read_catalog(path)
            translations.write_catalog(path, language, ['Done', 'New & <shiny>'], entries)
            language, entries = translations.read_catalog(path)
            self.assertEqual(language, 'de')
            self.assertEqual(entries, {'Done': ('Fertig', True), 'New & <shiny>': ('', False)})


class PluralCatalogTest(unittest.TestCase):
    @staticmethod
    def plural(language, forms, finished=True):
        body = ''.join(f'<numerusform>{form}</numerusform>' for form in forms)
        attributes = '' if finished else ' type="unfinished"'
        return ('<?xml version="1.0" encoding="utf-8"?><!DOCTYPE TS>'
                f'<TS version="2.1" language="{language}"><context><name>Ferrow</name>'
                f'<message numerus="yes"><source>%n domains</source><translation{attributes}>{body}'
                '</translation></message></context></TS>')

    def problems(self, name, raw, sources=None):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, name), 'w', encoding='utf-8') as out:
                out.write(raw)
            return translations.check(folder, sources)

    def test_forms_per_language_and_their_placeholders(self):
        cases = [
            ('ferrow_de.ts', 'de_DE', ['%n Domain', '%n Domains'], True),
            ('ferrow_zh-Hans.ts', 'zh_CN', ['%n 个域名'], True),
            ('ferrow_ar.ts', 'ar', ['%n ن', '%n ن', '%n نا', '%n نات', '%n نًا', '%n ن'], True),
            ('ferrow_de.ts', 'de_DE', ['%n Domains'], False),
            ('ferrow_ar.ts', 'ar', ['%n ن', '%n نا'], False),
            ('ferrow_de.ts', 'de_DE', ['eine Domain', '%n Domains'], False),
            ('ferrow_de.ts', 'de_DE', ['%n Domain', ''], False),
        ]
        for name, language, forms, accepted in cases:
            with self.subTest(language=language, forms=forms):
                found = self.problems(name, self.plural(language, forms))
                self.assertEqual(found == [], accepted, found)
        unfinished = self.problems('ferrow_de.ts', self.plural('de_DE', ['%n Domain', '%n Domains'], False))
        self.assertEqual(len(unfinished), 1)

    def test_a_count_text_needs_a_plural_entry(self):
        sources = [translations.Plural('%n domains'), 'Done']
        found = self.problems('ferrow_de.ts', catalog([('%n domains', '%n Domains', ''), ('Done', 'Fertig', '')]),
                              sources)
        self.assertEqual(len(found), 1)
        self.assertIn('plural', found[0])

    def test_the_english_catalog_holds_only_the_plural_forms(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'ferrow_en.ts')
            with open(path, 'w', encoding='utf-8') as out:
                out.write(self.plural('en', ['%n domain', '%n domains']))
            language, entries = translations.read_catalog(path)
            sources = [translations.Plural('%n domains'), 'Done', translations.Plural('%n devices')]
            translations.write_catalog(path, language, sources, entries)
            language, entries = translations.read_catalog(path)
            self.assertEqual(entries, {'%n domains': (('%n domain', '%n domains'), True),
                                       '%n devices': (('', ''), False)})
            problems = translations.check(folder, sources)
            self.assertEqual(problems, ["ferrow_en.ts: unfinished: '%n devices'"])


if __name__ == '__main__':
    unittest.main()

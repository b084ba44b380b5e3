#!/usr/bin/env python3
"""The application's translation catalogs (src/app/ui/i18n/ferrow_<code>.ts).

Every text lives in the one context "Ferrow" with its English text as the
source. Commands:
  sources  --lupdate PATH            print every English text the code shows
  update   --lupdate PATH            add new texts to each catalog (unfinished),
                                     drop texts the code no longer has
  check    [--lupdate PATH]          fail on an unfinished entry or a broken
                                     placeholder; with --lupdate also on a text
                                     of the code missing from a catalog

Texts with a count (qsTr("%n domains", "", n)) carry one form per plural form
of the language (Arabic six, Chinese one, the others two). ferrow_en.ts holds
only these, for English itself.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
CONTEXT = 'Ferrow'

# Functions whose first argument is an English text looked up in the catalog.
TEXT_FUNCTIONS = ['localized', 'platformLocalized', 'format', 'platformFormat', 'text']
# Literals the `text` alias picks up that are not texts (data keys of the passkey and log records).
NOT_TEXTS = {'attStmt', 'authData', 'category', 'fmt', 'id', 'level', 'message', 'none', 'timestamp'}

# The application's code, and the previews screens draws in every language.
TEXT_FOLDERS = [os.path.join(ROOT, 'src', 'app'), os.path.join(ROOT, 'tools', 'screens', 'previews')]

PLACEHOLDER = re.compile(r'%(?:%|@|lld|ld|d|n|\.\d+f|f|[1-9])')


class Plural(str):
    """A text shown with a count: translated once per plural form."""


def plural_forms(language):
    # Qt's plural rules for the catalogs' languages.
    code = (language or '').split('_')[0]
    return {'ar': 6, 'zh': 1, 'ja': 1, 'ko': 1}.get(code, 2)


def plurals_only(path):
    # The English catalog: the source texts are English already, all but
    # their plural forms.
    return os.path.basename(path) == 'ferrow_en.ts'


def placeholders(text):
    # printf-style formats fill their placeholders in order, so the order must
    # stay; numbered ones (%1, %2) may move.
    # A count written in the language's digits ("%Ln") is the count.
    found = [p for p in PLACEHOLDER.findall((text or '').replace('%Ln', '%n')) if p != '%%']
    return [p for p in found if not p[1:].isdigit()], sorted(p for p in found if p[1:].isdigit())


# Languages written right to left.
RIGHT_TO_LEFT = {'ar', 'fa', 'he', 'ur'}
RLM = '\u200f'
LRM = '\u200e'
# A Latin name that ends in signs ("Pro++"): in a right-to-left line its
# signs would stand at its left ("++Pro") unless U+200E follows them.
TRAILING_SIGNS = re.compile(r'[A-Za-z0-9][+#]+(?![+#\u200e])')


def starts_left_to_right(text):
    # The direction of a text's first strong letter, placeholders left out
    # (their letters are not shown), sets the direction its line reads in.
    for ch in PLACEHOLDER.sub('', text.replace('%Ln', '%n')):
        direction = unicodedata.bidirectional(ch)
        if direction == 'L':
            return True
        if direction in ('R', 'AL'):
            return False
    return False


def lupdate_sources(lupdate):
    aliases = ','.join('tr+=' + f for f in TEXT_FUNCTIONS)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'all.ts')
        subprocess.run([lupdate, '-silent', '-locations', 'none', '-tr-function-alias', aliases,
                        *TEXT_FOLDERS, os.path.join(ROOT, 'src', 'shared'), '-ts', out],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for message in ET.parse(out).iter('message'):
            text = message.findtext('source')
            if text and text not in NOT_TEXTS:
                yield Plural(text) if message.get('numerus') == 'yes' else text


ESCAPES = {'n': '\n', 't': '\t', '"': '"', "'": "'", '\\': '\\', '?': '?'}


def unescape(text):
    def one(match):
        escape = match.group(1)
        if escape[0] in 'uU':
            return chr(int(escape[1:], 16))
        return ESCAPES.get(escape, escape)
    return re.sub(r'\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|.)', one, text)


def literals(block):
    return [unescape(m) for m in re.findall(r'"((?:[^"\\]|\\.)*)"', block)]


def cpp_call_sources():
    # lupdate skips a QStringLiteral passed to a lookup function, and calls in
    # members of classes it cannot resolve.
    # A text may be written as adjacent literals over several lines.
    call = re.compile(r'\b(?:' + '|'.join(TEXT_FUNCTIONS) + r')\(\s*(?:QStringLiteral\(\s*)?((?:"(?:[^"\\]|\\.)*"\s*)+)')
    for folder, _, files in (walked for top in TEXT_FOLDERS for walked in os.walk(top)):
        for name in sorted(files):
            if name.endswith(('.cpp', '.h')):
                code = open(os.path.join(folder, name), encoding='utf-8').read()
                for written in call.findall(code):
                    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', written)
                    if parts[0] not in NOT_TEXTS:
                        yield ''.join(literals(written))


def shared_sources():
    # The shared models' texts: the keys of shared::Localization's English table.
    code = open(os.path.join(ROOT, 'src', 'shared', 'Localization.cpp'), encoding='utf-8').read()
    block = re.search(r'englishKeys\[\]\s*=\s*\{(.*?)\n\};', code, re.S).group(1)
    block = re.sub(r'//[^\n]*', '', block)
    return literals(block)


def qml_table_sources():
    # Pages that look their texts up through a table of English texts, or
    # through their own tr() with the English text.
    qml = open(os.path.join(ROOT, 'src', 'app', 'ui', 'developer', 'DeveloperScreen.qml'), encoding='utf-8').read()
    block = re.search(r'englishTexts\s*:\s*\(\{(.*?)\}\)', qml, re.S).group(1)
    texts = [pair[1] for pair in re.findall(r'"((?:[^"\\]|\\.)*)"\s*:\s*"((?:[^"\\]|\\.)*)"', block)]
    for text in re.findall(r'\btr\(\s*"((?:[^"\\]|\\.)*)"\s*\)', qml):
        if not re.fullmatch(r'[a-z]+(\.[A-Za-z0-9]+)+', text):
            texts.append(text)
    return texts


def acknowledgement_sources():
    data = json.load(open(os.path.join(ROOT, 'src', 'app', 'ui', 'acknowledgements.json'), encoding='utf-8'))
    texts = [data['notice']] if data.get('notice') else []
    return texts + [entry['description'] for entry in data.get('entries', []) if entry.get('description')]


def all_sources(lupdate):
    seen = {}
    for text in list(lupdate_sources(lupdate)) + list(cpp_call_sources()) + shared_sources() + qml_table_sources() + acknowledgement_sources():
        if isinstance(text, Plural) or text not in seen:
            seen[str(text)] = text
    return list(seen.values())


def catalogs(ts_dir):
    return sorted(os.path.join(ts_dir, f) for f in os.listdir(ts_dir) if f.endswith('.ts'))


def read_catalog(path):
    """Source -> (translation, finished); a text with a count has the tuple of its forms."""
    root = ET.parse(path).getroot()
    entries = {}
    for message in root.iter('message'):
        source = message.findtext('source') or ''
        translation = message.find('translation')
        finished = translation is not None and translation.get('type') not in ('unfinished', 'obsolete', 'vanished')
        if message.get('numerus') == 'yes':
            forms = tuple(form.text or '' for form in translation.iter('numerusform')) if translation is not None else ()
            entries[Plural(source)] = forms, finished
        else:
            entries[source] = (translation.text or '') if translation is not None else '', finished
    return root.get('language'), entries


def write_catalog(path, language, sources, entries):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', '<!DOCTYPE TS>',
             f'<TS version="2.1" language="{language}">', '<context>', f'    <name>{CONTEXT}</name>']
    if plurals_only(path):
        sources = [s for s in sources if isinstance(s, Plural)]
    count = plural_forms(language)
    for source in sorted(sources, key=lambda s: (s.lower(), s)):
        text, finished = entries.get(source, ('', False))
        if isinstance(source, Plural):
            forms = list(text) if isinstance(text, tuple) else []
            finished = finished and len(forms) == count
            forms = (forms + [''] * count)[:count]
            lines += ['    <message numerus="yes">', f'        <source>{escape(source)}</source>',
                      '        <translation>' if finished else '        <translation type="unfinished">']
            lines += [f'            <numerusform>{escape(form)}</numerusform>' for form in forms]
            lines.append('        </translation>')
        else:
            if isinstance(text, tuple):
                text, finished = '', False
            lines += ['    <message>', f'        <source>{escape(source)}</source>']
            if finished:
                lines.append(f'        <translation>{escape(text)}</translation>')
            else:
                lines.append(f'        <translation type="unfinished">{escape(text)}</translation>')
        lines.append('    </message>')
    lines += ['</context>', '</TS>', '']
    with open(path + '.tmp', 'w', encoding='utf-8') as out:
        out.write('\n'.join(lines))
    os.replace(path + '.tmp', path)


def percent_signs(text):
    # The literal percent signs ("%%" in a format, "%" after "%1"); the Arabic
    # sign stands for one in a language that writes it.
    literal = PLACEHOLDER.sub(lambda match: '%' if match.group(0) == '%%' else '', text.replace('%Ln', '%n'))
    return literal.count('%') + literal.count('\u066a')


def same_placeholders(source, text):
    return placeholders(source) == placeholders(text) and percent_signs(source) == percent_signs(text)


def check(ts_dir, sources):
    problems = []
    for path in catalogs(ts_dir):
        name = os.path.basename(path)
        try:
            language, entries = read_catalog(path)
        except ET.ParseError as error:
            problems.append(f'{name}: not a valid catalog: {error}')
            continue
        right_to_left = name.removeprefix('ferrow_').removesuffix('.ts').split('-')[0] in RIGHT_TO_LEFT
        count = plural_forms(language)
        plural_keys = {str(key) for key in entries if isinstance(key, Plural)}
        for source, (text, finished) in entries.items():
            forms = text if isinstance(text, tuple) else (text,)
            if not finished or not all(form.strip() for form in forms):
                problems.append(f'{name}: unfinished: {source!r}')
            elif isinstance(source, Plural) and len(forms) != count:
                problems.append(f'{name}: {source!r} needs {count} plural form(s), has {len(forms)}')
            elif any(not same_placeholders(source, form) for form in forms):
                problems.append(f'{name}: placeholders of {source!r} differ in {text!r}')
            elif right_to_left and any(starts_left_to_right(form) for form in forms):
                # Such a line would read left to right (its words in reverse
                # order) and stand at the left of a right-to-left page.
                problems.append(f'{name}: {text!r} starts left to right: begin it with U+200F')
            elif right_to_left and any(TRAILING_SIGNS.search(form) for form in forms):
                problems.append(f'{name}: {text!r} ends a Latin name with signs: follow them with U+200E')
        for source in sources or []:
            if plurals_only(path) and not isinstance(source, Plural):
                continue
            if source not in entries:
                problems.append(f'{name}: missing: {source!r}')
            elif isinstance(source, Plural) != (str(source) in plural_keys):
                problems.append(f'{name}: {source!r} must be {"" if isinstance(source, Plural) else "no "}plural entry')
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('command', choices=['sources', 'update', 'check'])
    parser.add_argument('--lupdate')
    parser.add_argument('--ts-dir', default=os.path.join(ROOT, 'src', 'app', 'ui', 'i18n'))
    parser.add_argument('--stamp')
    args = parser.parse_args()
    if args.command in ('sources', 'update') and not args.lupdate:
        parser.error('--lupdate is required')
    sources = all_sources(args.lupdate) if args.lupdate else None
    if args.command == 'sources':
        print('\n'.join(sources))
    elif args.command == 'update':
        for path in catalogs(args.ts_dir):
            language, entries = read_catalog(path)
            write_catalog(path, language, sources, entries)
            kept = [s for s in sources if isinstance(s, Plural) or not plurals_only(path)]
            missing = sum(1 for s in kept if not entries.get(s, ('', False))[1])
            print(f'{os.path.basename(path)}: {len(kept)} texts, {missing} to translate')
    else:
        problems = check(args.ts_dir, sources)
        for problem in problems:
            print(problem, file=sys.stderr)
        if problems:
            print(f'{len(problems)} translation problem(s)', file=sys.stderr)
            return 1
        if args.stamp:
            open(args.stamp, 'w').close()
    return 0


if __name__ == '__main__':
    sys.exit(main())

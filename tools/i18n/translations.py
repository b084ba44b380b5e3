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

PLACEHOLDER = re.compile(r'%(?:%|@|lld|ld|d|n|\.\d+f|f|[1-9])')


def placeholders(text):
    # printf-style formats fill their placeholders in order, so the order must
    # stay; numbered ones (%1, %2) may move.
    found = [p for p in PLACEHOLDER.findall(text or '') if p != '%%']
    return [p for p in found if not p[1:].isdigit()], sorted(p for p in found if p[1:].isdigit())


# Languages written right to left.
RIGHT_TO_LEFT = {'ar', 'fa', 'he', 'ur'}
RLM = '\u200f'


def starts_left_to_right(text):
    # The direction of a text's first strong letter, placeholders left out
    # (their letters are not shown), sets the direction its line reads in.
    for ch in PLACEHOLDER.sub('', text):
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
                        os.path.join(ROOT, 'src', 'app'), os.path.join(ROOT, 'src', 'shared'), '-ts', out],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for message in ET.parse(out).iter('message'):
            text = message.findtext('source')
            if text and text not in NOT_TEXTS:
                yield text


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
    call = re.compile(r'\b(?:' + '|'.join(TEXT_FUNCTIONS) + r')\(\s*(?:QStringLiteral\(\s*)?"((?:[^"\\]|\\.)*)"')
    for folder, _, files in os.walk(os.path.join(ROOT, 'src', 'app')):
        for name in sorted(files):
            if name.endswith(('.cpp', '.h')):
                code = open(os.path.join(folder, name), encoding='utf-8').read()
                for text in call.findall(code):
                    if text not in NOT_TEXTS:
                        yield literals('"' + text + '"')[0]


def shared_sources():
    # The shared models' texts: the keys of shared::Localization's English table.
    code = open(os.path.join(ROOT, 'src', 'shared', 'Localization.cpp'), encoding='utf-8').read()
    block = re.search(r'englishKeys\[\]\s*=\s*\{(.*?)\n\};', code, re.S).group(1)
    block = re.sub(r'//[^\n]*', '', block)
    return literals(block)


def qml_table_sources():
    # Pages that look their texts up through a table of English texts, or
    # through their own tr() with the English text.
    qml = open(os.path.join(ROOT, 'src', 'app', 'ui', 'DeveloperScreen.qml'), encoding='utf-8').read()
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
        seen.setdefault(text, None)
    return list(seen)


def catalogs(ts_dir):
    return sorted(os.path.join(ts_dir, f) for f in os.listdir(ts_dir) if f.endswith('.ts'))


def read_catalog(path):
    root = ET.parse(path).getroot()
    entries = {}
    for message in root.iter('message'):
        source = message.findtext('source') or ''
        translation = message.find('translation')
        finished = translation is not None and translation.get('type') not in ('unfinished', 'obsolete', 'vanished')
        entries[source] = (translation.text or '') if translation is not None else '', finished
    return root.get('language'), entries


def write_catalog(path, language, sources, entries):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', '<!DOCTYPE TS>',
             f'<TS version="2.1" language="{language}">', '<context>', f'    <name>{CONTEXT}</name>']
    for source in sorted(sources, key=lambda s: (s.lower(), s)):
        text, finished = entries.get(source, ('', False))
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


def check(ts_dir, sources):
    problems = []
    for path in catalogs(ts_dir):
        name = os.path.basename(path)
        try:
            _, entries = read_catalog(path)
        except ET.ParseError as error:
            problems.append(f'{name}: not a valid catalog: {error}')
            continue
        right_to_left = name.removeprefix('ferrow_').removesuffix('.ts').split('-')[0] in RIGHT_TO_LEFT
        for source, (text, finished) in entries.items():
            if not finished or not text.strip():
                problems.append(f'{name}: unfinished: {source!r}')
            elif placeholders(source) != placeholders(text) or source.count('%%') != text.count('%%'):
                problems.append(f'{name}: placeholders of {source!r} differ in {text!r}')
            elif right_to_left and starts_left_to_right(text):
                # Such a line would read left to right (its words in reverse
                # order) and stand at the left of a right-to-left page.
                problems.append(f'{name}: {text!r} starts left to right: begin it with U+200F')
        for source in sources or []:
            if source not in entries:
                problems.append(f'{name}: missing: {source!r}')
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
            missing = sum(1 for s in sources if not entries.get(s, ('', False))[1])
            print(f'{os.path.basename(path)}: {len(sources)} texts, {missing} to translate')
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

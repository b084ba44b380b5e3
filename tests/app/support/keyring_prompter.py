'''The desktop's password prompter as gnome-keyring-daemon asks it (the
org.gnome.keyring.internal.Prompter interface of gcr's system prompter), for
a private session bus.

Usage: keyring_prompter.py BUS_NAME FOLDER. Each prompt begun appends a line
to FOLDER/begun (a prompt that makes a keyring ends there: the password
exchange it needs is not spoken here, so it is declined); each prompt
performed appends its title to FOLDER/prompts. Then, as the person at the
prompt would: while FOLDER/hold
exists, nothing (the prompt stays open until it goes); when FOLDER/answer
holds a password, the login keyring is unlocked with it (through the daemon's own
unlock call, as typing it would); either way the prompt is closed with "no"
(gcr's password exchange is not spoken here). Prints "ready" once the name
is owned.'''

import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PROMPTER = 'org.gnome.keyring.internal.Prompter'
CALLBACK = 'org.gnome.keyring.internal.Prompter.Callback'
NO_PROPERTIES = dbus.Dictionary({}, signature='sv')

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
BUS = dbus.SessionBus()
FOLDER = sys.argv[2]


def ignore(*_):
    pass


def call_back(sender, callback, method, *arguments):
    getattr(BUS.get_object(sender, callback), method)(*arguments, dbus_interface=CALLBACK,
                                                       reply_handler=ignore, error_handler=ignore)


def unlock_login(password):
    service = BUS.get_object('org.freedesktop.secrets', '/org/freedesktop/secrets')
    secrets = dbus.Interface(service, 'org.freedesktop.Secret.Service')
    _, session = secrets.OpenSession('plain', dbus.String('', variant_level=1))
    collection = secrets.ReadAlias('default')
    internal = dbus.Interface(service, 'org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface')
    secret = dbus.Struct((session, dbus.ByteArray(b''), dbus.ByteArray(password.encode()), 'text/plain'),
                         signature='oayays')
    internal.UnlockWithMasterPassword(collection, secret)


class Prompter(dbus.service.Object):
    @dbus.service.method(PROMPTER, in_signature='o', out_signature='', sender_keyword='sender')
    def BeginPrompting(self, callback, sender=None):
        with open(os.path.join(FOLDER, 'begun'), 'a') as begun:
            begun.write('begun\n')
        GLib.idle_add(call_back, sender, callback, 'PromptReady', '', NO_PROPERTIES, '')

    @dbus.service.method(PROMPTER, in_signature='osa{sv}s', out_signature='', sender_keyword='sender')
    def PerformPrompt(self, callback, kind, properties, exchange, sender=None):
        with open(os.path.join(FOLDER, 'prompts'), 'a') as prompts:
            prompts.write(str(properties.get('title', kind)) + '\n')
        GLib.idle_add(self.answer, sender, callback)

    def answer(self, sender, callback):
        if os.path.exists(os.path.join(FOLDER, 'hold')):
            GLib.timeout_add(50, self.answer, sender, callback)
            return False
        answer = os.path.join(FOLDER, 'answer')
        if os.path.exists(answer):
            with open(answer) as typed:
                unlock_login(typed.read())
        call_back(sender, callback, 'PromptReady', 'no', NO_PROPERTIES, '')
        return False

    @dbus.service.method(PROMPTER, in_signature='o', out_signature='', sender_keyword='sender')
    def StopPrompting(self, callback, sender=None):
        GLib.idle_add(call_back, sender, callback, 'PromptDone')


NAME = dbus.service.BusName(sys.argv[1], BUS)
Prompter(BUS, '/org/gnome/keyring/Prompter')
print('ready', flush=True)
GLib.MainLoop().run()

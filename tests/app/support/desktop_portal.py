'''The desktop portal's Settings interface with the appearance namespace.

Parameters: "color-scheme" (the first value, default 0), "read-all" (false:
the portal offers only Read, as very old portals did), "nested" (false: Read
returns the value in one variant, as newer portals do; true, the default,
wraps it in a second one, as the portal of Debian 12 does). The test changes
the value with SetColorScheme(u), which emits SettingChanged as the portal
does.'''

import dbus

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Settings'
SYSTEM_BUS = False

APPEARANCE = 'org.freedesktop.appearance'


def _settings(self):
    return {APPEARANCE: {'color-scheme': dbus.UInt32(self.color_scheme, variant_level=1),
                         'accent-color': dbus.Struct((0.2, 0.4, 0.8), signature='ddd', variant_level=1)},
            'org.gnome.desktop.interface': {'gtk-theme': dbus.String('Adwaita', variant_level=1)}}


def _read_all(self, namespaces):
    everything = _settings(self)
    if not namespaces:
        return everything
    return {name: values for name, values in everything.items() if name in namespaces}


def _read(self, namespace, key):
    values = _settings(self).get(namespace, {})
    if key not in values:
        raise dbus.exceptions.DBusException('Requested setting not found',
                                            name='org.freedesktop.portal.Error.NotFound')
    value = values[key]
    if self.nested:
        return dbus.UInt32(self.color_scheme, variant_level=2) if key == 'color-scheme' else value
    return value


def _set_color_scheme(self, value):
    self.color_scheme = value
    self.EmitSignal(MAIN_IFACE, 'SettingChanged', 'ssv',
                    [APPEARANCE, 'color-scheme', dbus.UInt32(value, variant_level=1)])


def load(mock, parameters):
    mock.color_scheme = int(parameters.get('color-scheme', 0))
    mock.nested = bool(parameters.get('nested', True))
    methods = [('Read', 'ss', 'v', _read), ('SetColorScheme', 'u', '', _set_color_scheme)]
    if parameters.get('read-all', True):
        methods.append(('ReadAll', 'as', 'a{sa{sv}}', _read_all))
    mock.AddMethods(MAIN_IFACE, methods)
    mock.AddProperties(MAIN_IFACE, {'version': dbus.UInt32(1)})

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>Ferrow</name>
    <message>
        <source>System Default</source>
        <translation>Predeterminado del sistema</translation>
    </message>
    <message>
        <source>Open Ferrow</source>
        <translation>Abrir Ferrow</translation>
    </message>
    <message>
        <source>Quit Ferrow</source>
        <translation>Salir de Ferrow</translation>
    </message>
</context>
</TS>

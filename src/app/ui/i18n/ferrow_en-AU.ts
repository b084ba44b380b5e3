<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_AU">
<context>
    <name>Ferrow</name>
    <message>
        <source>System Default</source>
        <translation>System Default</translation>
    </message>
</context>
</TS>

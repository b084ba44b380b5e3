<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar">
<context>
    <name>Ferrow</name>
    <message>
        <source>System Default</source>
        <translation>إعداد النظام الافتراضي</translation>
    </message>
    <message>
        <source>Open Ferrow</source>
        <translation>فتح Ferrow</translation>
    </message>
    <message>
        <source>Quit Ferrow</source>
        <translation>إنهاء Ferrow</translation>
    </message>
</context>
</TS>

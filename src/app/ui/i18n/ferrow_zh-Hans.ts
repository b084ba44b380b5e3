<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Ferrow</name>
    <message>
        <source>System Default</source>
        <translation>系统默认</translation>
    </message>
    <message>
        <source>Open Ferrow</source>
        <translation>打开 Ferrow</translation>
    </message>
    <message>
        <source>Quit Ferrow</source>
        <translation>退出 Ferrow</translation>
    </message>
</context>
</TS>

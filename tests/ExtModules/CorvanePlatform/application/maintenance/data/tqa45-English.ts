<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>UpdateManager</name>
    <message>
        <source>AllLanguages</source>
        <translation>All languages</translation>
    </message>
</context>
</TS>

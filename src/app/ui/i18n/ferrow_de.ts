<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Ferrow</name>
    <message>
        <source>System Default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>Protection Updated</source>
        <translation>Schutz aktualisiert</translation>
    </message>
    <message>
        <source>Protecting you from %@ domains.</source>
        <translation>Schützt dich vor %@ Domains.</translation>
    </message>
    <message>
        <source>Ferrow Enabled</source>
        <translation>Ferrow aktiviert</translation>
    </message>
    <message>
        <source>Ferrow Paused</source>
        <translation>Ferrow pausiert</translation>
    </message>
    <message>
        <source>Protection paused. Your DNS queries are no longer filtered.</source>
        <translation>Schutz pausiert. Deine DNS-Anfragen werden nicht mehr gefiltert.</translation>
    </message>
    <message>
        <source>Blocklists Updated</source>
        <translation>Sperrlisten aktualisiert</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains.</source>
        <translation>Jetzt Schutz vor %@ Domains.</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains (+%@ new).</source>
        <translation>Jetzt Schutz vor %@ Domains (+%@ neu).</translation>
    </message>
    <message>
        <source>Domain Override Updated</source>
        <translation>Domain-Regel geändert</translation>
    </message>
    <message>
        <source>%@ is now allowed.</source>
        <translation>%@ ist jetzt erlaubt.</translation>
    </message>
    <message>
        <source>%@ is now blocked.</source>
        <translation>%@ ist jetzt gesperrt.</translation>
    </message>
    <message>
        <source>%@ is using default rules.</source>
        <translation>%@ folgt den Standardregeln.</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Update installieren</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>Später erinnern</translation>
    </message>
    <message>
        <source>Open Ferrow</source>
        <translation>Ferrow öffnen</translation>
    </message>
    <message>
        <source>Quit Ferrow</source>
        <translation>Ferrow beenden</translation>
    </message>
    <message>
        <source>DNS protection for this computer</source>
        <translation>DNS-Schutz für diesen Computer</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Ferrow</name>
    <message>
        <source>%.0f%%</source>
        <translation>%.0f %%</translation>
    </message>
    <message>
        <source>%.0fK</source>
        <translation>%.0f Tsd.</translation>
    </message>
    <message>
        <source>%.1fK</source>
        <translation>%.1f Tsd.</translation>
    </message>
    <message>
        <source>%.1fM</source>
        <translation>%.1f Mio.</translation>
    </message>
    <message>
        <source>%1 day ago</source>
        <translation>vor %1 Tag</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>vor %1 Tagen</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>%1 Einträge</translation>
    </message>
    <message>
        <source>%1 found in %2 logged queries</source>
        <translation>%1 gefunden in %2 protokollierten Anfragen</translation>
    </message>
    <message>
        <source>%1 hr. ago</source>
        <translation>vor %1 Std.</translation>
    </message>
    <message>
        <source>%1 min. ago</source>
        <translation>vor %1 Min.</translation>
    </message>
    <message>
        <source>%1 mo. ago</source>
        <translation>vor %1 Mon.</translation>
    </message>
    <message>
        <source>%1 networks configured</source>
        <translation>%1 Netzwerke eingerichtet</translation>
    </message>
    <message>
        <source>%1 protections active</source>
        <translation>%1 Schutzfunktionen aktiv</translation>
    </message>
    <message>
        <source>%1 sec. ago</source>
        <translation>vor %1 Sek.</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>%1 ausgewählt</translation>
    </message>
    <message>
        <source>%1 to confirm</source>
        <translation>%1 zu bestätigen</translation>
    </message>
    <message>
        <source>%1 wk. ago</source>
        <translation>vor %1 Wo.</translation>
    </message>
    <message>
        <source>%1 yr. ago</source>
        <translation>vor %1 J.</translation>
    </message>
    <message>
        <source>%1, %2 domains</source>
        <translation>%1, %2 Domains</translation>
    </message>
    <message>
        <source>%1/%2 enabled</source>
        <translation>%1/%2 aktiviert</translation>
    </message>
    <message>
        <source>%1d ago</source>
        <translation>vor %1 T</translation>
    </message>
    <message>
        <source>%1h ago</source>
        <translation>vor %1 h</translation>
    </message>
    <message>
        <source>%1m ago</source>
        <translation>vor %1 min</translation>
    </message>
    <message>
        <source>%1mo ago</source>
        <translation>vor %1 Mon</translation>
    </message>
    <message>
        <source>%1s ago</source>
        <translation>vor %1 s</translation>
    </message>
    <message>
        <source>%1w ago</source>
        <translation>vor %1 W</translation>
    </message>
    <message>
        <source>%1y ago</source>
        <translation>vor %1 J</translation>
    </message>
    <message>
        <source>%@ - using cached data</source>
        <translation>%@ – Daten aus dem Zwischenspeicher</translation>
    </message>
    <message>
        <source>%@ blocked</source>
        <translation>%@ gesperrt</translation>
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
        <source>%@. %@. Step %lld of %lld</source>
        <translation>%@. %@. Schritt %lld von %lld</translation>
    </message>
    <message>
        <source>%dh %dm</source>
        <translation>%d h %d min</translation>
    </message>
    <message>
        <source>%dm</source>
        <translation>%d min</translation>
    </message>
    <message>
        <source>%lld blocked</source>
        <translation>%lld gesperrt</translation>
    </message>
    <message>
        <source>%lld connections</source>
        <translation>%lld Verbindungen</translation>
    </message>
    <message>
        <source>%lld days ago</source>
        <translation>vor %lld Tagen</translation>
    </message>
    <message>
        <source>%lld h</source>
        <translation>%lld h</translation>
    </message>
    <message>
        <source>%lld hr. ago</source>
        <translation>vor %lld Std.</translation>
    </message>
    <message>
        <source>%lld min</source>
        <translation>%lld min</translation>
    </message>
    <message>
        <source>%lld min. ago</source>
        <translation>vor %lld Min.</translation>
    </message>
    <message>
        <source>%lld mo. ago</source>
        <translation>vor %lld Mon.</translation>
    </message>
    <message>
        <source>%lld s</source>
        <translation>%lld s</translation>
    </message>
    <message>
        <source>%lld sec. ago</source>
        <translation>vor %lld Sek.</translation>
    </message>
    <message>
        <source>%lld wk. ago</source>
        <translation>vor %lld Wo.</translation>
    </message>
    <message>
        <source>%lld yr. ago</source>
        <translation>vor %lld J.</translation>
    </message>
    <message numerus="yes">
        <source>%n domains</source>
        <translation>
            <numerusform>%n Domain</numerusform>
            <numerusform>%n Domains</numerusform>
        </translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 Stunde</translation>
    </message>
    <message>
        <source>1 network configured</source>
        <translation>1 Netzwerk eingerichtet</translation>
    </message>
    <message>
        <source>10 min</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>28 DNS blocklist categories used for ad, tracker, and malware filtering.</source>
        <translation>28 DNS-Sperrlisten-Kategorien zum Filtern von Werbung, Trackern und Malware.</translation>
    </message>
    <message>
        <source>4-8 digit PIN</source>
        <translation>4- bis 8-stellige PIN</translation>
    </message>
    <message>
        <source>5 min</source>
        <translation>5 min</translation>
    </message>
    <message>
        <source>6 hours (default)</source>
        <translation>6 Stunden (Standard)</translation>
    </message>
    <message>
        <source>&lt;%.0f%%</source>
        <translation>&lt;%.0f %%</translation>
    </message>
    <message>
        <source>&gt;%.0f%%</source>
        <translation>&gt;%.0f %%</translation>
    </message>
    <message>
        <source>A new version of Ferrow is available</source>
        <translation>Eine neue Version von Ferrow ist verfügbar</translation>
    </message>
    <message>
        <source>A passkey for this computer, then your email verification, wait on the Account page.</source>
        <translation>Ein Passkey für diesen Computer und danach die Bestätigung deiner E-Mail-Adresse warten auf der Seite „Konto“.</translation>
    </message>
    <message>
        <source>A PIN is required to change protected settings</source>
        <translation>Zum Ändern geschützter Einstellungen ist eine PIN nötig</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>About Trusted Networks</source>
        <translation>Über vertrauenswürdige Netzwerke</translation>
    </message>
    <message>
        <source>Abused TLDs</source>
        <translation>Missbrauchte TLDs</translation>
    </message>
    <message>
        <source>Accept Terms of Service and Privacy Policy</source>
        <translation>Nutzungsbedingungen und Datenschutzerklärung akzeptieren</translation>
    </message>
    <message>
        <source>Access Control State</source>
        <translation>Status der Zugriffskontrolle</translation>
    </message>
    <message>
        <source>Access Controller</source>
        <translation>Zugriffskontrolle</translation>
    </message>
    <message>
        <source>Access denied.</source>
        <translation>Zugriff verweigert.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Account Access</source>
        <translation>Kontozugriff</translation>
    </message>
    <message>
        <source>Account Actions</source>
        <translation>Kontoaktionen</translation>
    </message>
    <message>
        <source>Account Created!</source>
        <translation>Konto erstellt!</translation>
    </message>
    <message>
        <source>Account loading</source>
        <translation>Konto wird geladen</translation>
    </message>
    <message>
        <source>Account Recovery</source>
        <translation>Kontowiederherstellung</translation>
    </message>
    <message>
        <source>Account: %1, %2</source>
        <translation>Konto: %1, %2</translation>
    </message>
    <message>
        <source>Acknowledgments</source>
        <translation>Danksagungen</translation>
    </message>
    <message>
        <source>Action required</source>
        <translation>Aktion erforderlich</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Active (%1)</source>
        <translation>Aktiv (%1)</translation>
    </message>
    <message>
        <source>Activity</source>
        <translation>Aktivität</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Add a passkey for faster sign-in</source>
        <translation>Passkey für schnellere Anmeldung hinzufügen</translation>
    </message>
    <message>
        <source>Add a passkey to sign in quickly and securely from this computer.</source>
        <translation>Füge einen Passkey hinzu, um dich auf diesem Computer schnell und sicher anzumelden.</translation>
    </message>
    <message>
        <source>Add Hidden Network</source>
        <translation>Verstecktes Netzwerk hinzufügen</translation>
    </message>
    <message>
        <source>Add Passkey</source>
        <translation>Passkey hinzufügen</translation>
    </message>
    <message>
        <source>Added %1</source>
        <translation>Hinzugefügt: %1</translation>
    </message>
    <message>
        <source>Adding...</source>
        <translation>Wird hinzugefügt …</translation>
    </message>
    <message>
        <source>Administrator authentication was cancelled.</source>
        <translation>Die Administrator-Authentifizierung wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Administrator privileges are required for this operation.</source>
        <translation>Für diesen Vorgang sind Administratorrechte erforderlich.</translation>
    </message>
    <message>
        <source>Ads &amp; Trackers</source>
        <translation>Werbung &amp; Tracker</translation>
    </message>
    <message>
        <source>Ads &amp; Tracking</source>
        <translation>Werbung &amp; Tracking</translation>
    </message>
    <message>
        <source>Adult Content</source>
        <translation>Inhalte für Erwachsene</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>Advanced ad and tracker blocking</source>
        <translation>Erweiterte Sperre von Werbung und Trackern</translation>
    </message>
    <message>
        <source>Advanced control</source>
        <translation>Erweiterte Steuerung</translation>
    </message>
    <message>
        <source>Aggressive ad and tracker blocking</source>
        <translation>Aggressive Sperre von Werbung und Trackern</translation>
    </message>
    <message>
        <source>Aggressive blocking - stronger protection</source>
        <translation>Aggressive Sperre – stärkerer Schutz</translation>
    </message>
    <message>
        <source>AI &amp; LLM</source>
        <translation>KI &amp; LLM</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>All AI &amp; LLM Services</source>
        <translation>Alle KI- und LLM-Dienste</translation>
    </message>
    <message>
        <source>All blocked</source>
        <translation>Alle gesperrt</translation>
    </message>
    <message>
        <source>All components are running correctly. No repairs needed.</source>
        <translation>Alle Komponenten laufen einwandfrei. Keine Reparatur nötig.</translation>
    </message>
    <message>
        <source>All connections from this app are allowed</source>
        <translation>Alle Verbindungen dieser App sind erlaubt</translation>
    </message>
    <message>
        <source>All connections from this app are blocked</source>
        <translation>Alle Verbindungen dieser App sind gesperrt</translation>
    </message>
    <message>
        <source>All Preferences</source>
        <translation>Alle Einstellungen</translation>
    </message>
    <message>
        <source>All protected settings are disabled</source>
        <translation>Geschützte Einstellungen können nicht geändert werden</translation>
    </message>
    <message>
        <source>All requirements met</source>
        <translation>Alle Anforderungen erfüllt</translation>
    </message>
    <message>
        <source>All Social Media</source>
        <translation>Alle sozialen Medien</translation>
    </message>
    <message>
        <source>All Time</source>
        <translation>Gesamt</translation>
    </message>
    <message>
        <source>Allow domain</source>
        <translation>Domain erlauben</translation>
    </message>
    <message>
        <source>Allow features that tracker blocking breaks</source>
        <translation>Funktionen erlauben, die durch das Sperren von Trackern ausfallen</translation>
    </message>
    <message>
        <source>Allow: never block this domain</source>
        <translation>Erlauben: diese Domain nie sperren</translation>
    </message>
    <message>
        <source>ALLOWED</source>
        <translation>ERLAUBT</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>Erlaubt</translation>
    </message>
    <message>
        <source>Always-On Mode</source>
        <translation>Dauerbetrieb</translation>
    </message>
    <message>
        <source>Always-On Mode keeps Ferrow running. Start Ferrow again to open its window; to quit, turn off Always-On Mode in Settings first.</source>
        <translation>Der Dauerbetrieb hält Ferrow in Betrieb. Starten Sie Ferrow erneut, um das Fenster zu öffnen; schalten Sie zum Beenden zuerst den Dauerbetrieb in den Einstellungen aus.</translation>
    </message>
    <message>
        <source>Amazon Tracking</source>
        <translation>Amazon-Tracking</translation>
    </message>
    <message>
        <source>An account with this email already exists. Try signing in instead.</source>
        <translation>Es gibt bereits ein Konto mit dieser E-Mail-Adresse. Melde dich stattdessen an.</translation>
    </message>
    <message>
        <source>An administrator can add your account with this command; then log out and log in again.</source>
        <translation>Ein Administrator kann dein Konto mit diesem Befehl hinzufügen; melde dich danach ab und wieder an.</translation>
    </message>
    <message>
        <source>and</source>
        <translation>und die</translation>
    </message>
    <message>
        <source>Anyone can change filtering settings</source>
        <translation>Jeder kann die Filtereinstellungen ändern</translation>
    </message>
    <message>
        <source>App</source>
        <translation>App</translation>
    </message>
    <message>
        <source>App Activity</source>
        <translation>App-Aktivität</translation>
    </message>
    <message>
        <source>App Language</source>
        <translation>App-Sprache</translation>
    </message>
    <message>
        <source>App Preferences</source>
        <translation>App-Einstellungen</translation>
    </message>
    <message>
        <source>App-level check timer</source>
        <translation>Prüf-Timer der App</translation>
    </message>
    <message>
        <source>Apple Tracking</source>
        <translation>Apple-Tracking</translation>
    </message>
    <message>
        <source>Applying…</source>
        <translation>Wird angewendet …</translation>
    </message>
    <message>
        <source>Approve Content Filter Extension</source>
        <translation>Inhaltsfilter-Erweiterung genehmigen</translation>
    </message>
    <message>
        <source>Approve DNS Proxy Extension</source>
        <translation>DNS-Proxy-Erweiterung genehmigen</translation>
    </message>
    <message>
        <source>Are you sure you want to delete "%@"? You won't be able to sign in with it anymore.</source>
        <translation>Möchtest du „%@“ wirklich löschen? Du kannst dich dann nicht mehr damit anmelden.</translation>
    </message>
    <message>
        <source>Artifact Format Version</source>
        <translation>Version des Artefaktformats</translation>
    </message>
    <message>
        <source>Asia-Pacific</source>
        <translation>Asien-Pazifik</translation>
    </message>
    <message>
        <source>Ask for confirmation before Ferrow quits</source>
        <translation>Vor dem Beenden von Ferrow nachfragen</translation>
    </message>
    <message>
        <source>At least 4 digits</source>
        <translation>Mindestens 4 Ziffern</translation>
    </message>
    <message>
        <source>At least 8 characters</source>
        <translation>Mindestens 8 Zeichen</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>Achtung</translation>
    </message>
    <message>
        <source>Authenticate</source>
        <translation>Authentifizieren</translation>
    </message>
    <message>
        <source>Authentication failed: </source>
        <translation>Authentifizierung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Authorized</source>
        <translation>Autorisiert</translation>
    </message>
    <message>
        <source>Authorized When In Use</source>
        <translation>Bei Verwendung autorisiert</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Auto-resolved:</source>
        <translation>Automatisch ermittelt:</translation>
    </message>
    <message>
        <source>Auto: your category settings decide</source>
        <translation>Auto: deine Kategorie-Einstellungen entscheiden</translation>
    </message>
    <message>
        <source>Automatic updates are enabled</source>
        <translation>Automatische Updates sind aktiviert</translation>
    </message>
    <message>
        <source>Automatic updates are off: not the installed package</source>
        <translation>Automatische Updates sind aus: nicht das installierte Paket</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Badware Hosters</source>
        <translation>Badware-Hoster</translation>
    </message>
    <message>
        <source>Balanced ad and tracker blocking</source>
        <translation>Ausgewogene Sperre von Werbung und Trackern</translation>
    </message>
    <message>
        <source>Basic ad and tracker blocking</source>
        <translation>Grundlegende Sperre von Werbung und Trackern</translation>
    </message>
    <message>
        <source>Basic blocking - minimal impact on browsing</source>
        <translation>Grundlegende Sperre – kaum Einfluss beim Surfen</translation>
    </message>
    <message>
        <source>Basic threat protection - essential security</source>
        <translation>Grundlegender Bedrohungsschutz – das Wichtigste an Sicherheit</translation>
    </message>
    <message>
        <source>Block %@</source>
        <translation>%@ sperren</translation>
    </message>
    <message>
        <source>Block adult and NSFW content</source>
        <translation>Inhalte für Erwachsene und NSFW-Inhalte sperren</translation>
    </message>
    <message>
        <source>Block AI services with no category of their own</source>
        <translation>KI-Dienste ohne eigene Kategorie sperren</translation>
    </message>
    <message>
        <source>Block algorithmically generated domains</source>
        <translation>Algorithmisch erzeugte Domains sperren</translation>
    </message>
    <message>
        <source>Block all AI and LLM services</source>
        <translation>Alle KI- und LLM-Dienste sperren</translation>
    </message>
    <message>
        <source>Block all social media platforms</source>
        <translation>Alle Plattformen sozialer Medien sperren</translation>
    </message>
    <message>
        <source>Block Amazon tracking</source>
        <translation>Amazon-Tracking sperren</translation>
    </message>
    <message>
        <source>Block Apple telemetry and tracking</source>
        <translation>Apple-Telemetrie und -Tracking sperren</translation>
    </message>
    <message>
        <source>Block commonly abused top-level domains</source>
        <translation>Häufig missbrauchte Top-Level-Domains sperren</translation>
    </message>
    <message>
        <source>Block DoH/DoT VPN bypass attempts</source>
        <translation>Umgehungsversuche per DoH/DoT und VPN sperren</translation>
    </message>
    <message>
        <source>Block domain</source>
        <translation>Domain sperren</translation>
    </message>
    <message>
        <source>Block domains registered in last 30 days</source>
        <translation>In den letzten 30 Tagen registrierte Domains sperren</translation>
    </message>
    <message>
        <source>Block drug-related websites</source>
        <translation>Websites mit Drogenbezug sperren</translation>
    </message>
    <message>
        <source>Block dynamic DNS services</source>
        <translation>Dynamische DNS-Dienste sperren</translation>
    </message>
    <message>
        <source>Block Facebook and Meta services</source>
        <translation>Facebook- und Meta-Dienste sperren</translation>
    </message>
    <message>
        <source>Block gambling and betting sites</source>
        <translation>Glücksspiel- und Wettseiten sperren</translation>
    </message>
    <message>
        <source>Block gambling sites (smaller list)</source>
        <translation>Glücksspielseiten sperren (kleinere Liste)</translation>
    </message>
    <message>
        <source>Block hosting providers used for malware</source>
        <translation>Für Malware genutzte Hosting-Anbieter sperren</translation>
    </message>
    <message>
        <source>Block Huawei telemetry</source>
        <translation>Huawei-Telemetrie sperren</translation>
    </message>
    <message>
        <source>Block Instagram</source>
        <translation>Instagram sperren</translation>
    </message>
    <message>
        <source>Block known malicious domains</source>
        <translation>Bekannte schädliche Domains sperren</translation>
    </message>
    <message>
        <source>Block LG telemetry</source>
        <translation>LG-Telemetrie sperren</translation>
    </message>
    <message>
        <source>Block malware and phishing sites</source>
        <translation>Malware- und Phishing-Seiten sperren</translation>
    </message>
    <message>
        <source>Block Microsoft telemetry</source>
        <translation>Microsoft-Telemetrie sperren</translation>
    </message>
    <message>
        <source>Block pop-up advertisements</source>
        <translation>Pop-up-Werbung sperren</translation>
    </message>
    <message>
        <source>Block Roku telemetry</source>
        <translation>Roku-Telemetrie sperren</translation>
    </message>
    <message>
        <source>Block Samsung telemetry</source>
        <translation>Samsung-Telemetrie sperren</translation>
    </message>
    <message>
        <source>Block Snapchat</source>
        <translation>Snapchat sperren</translation>
    </message>
    <message>
        <source>Block social networks without their own switch</source>
        <translation>Soziale Netzwerke ohne eigenen Schalter sperren</translation>
    </message>
    <message>
        <source>Block TikTok</source>
        <translation>TikTok sperren</translation>
    </message>
    <message>
        <source>Block torrent and piracy sites</source>
        <translation>Torrent- und Piraterieseiten sperren</translation>
    </message>
    <message>
        <source>Block Twitter / X</source>
        <translation>Twitter / X sperren</translation>
    </message>
    <message>
        <source>Block unfiltered search engines</source>
        <translation>Ungefilterte Suchmaschinen sperren</translation>
    </message>
    <message>
        <source>Block URL shortening services</source>
        <translation>URL-Kürzungsdienste sperren</translation>
    </message>
    <message>
        <source>Block Xiaomi telemetry</source>
        <translation>Xiaomi-Telemetrie sperren</translation>
    </message>
    <message>
        <source>Block: always block this domain</source>
        <translation>Sperren: diese Domain immer sperren</translation>
    </message>
    <message>
        <source>BLOCKED</source>
        <translation>GESPERRT</translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation>Gesperrt</translation>
    </message>
    <message>
        <source>Blocked Today</source>
        <translation>Heute gesperrt</translation>
    </message>
    <message>
        <source>Blocking</source>
        <translation>Sperrt</translation>
    </message>
    <message>
        <source>Blocking %1/%2</source>
        <translation>Sperrt %1/%2</translation>
    </message>
    <message>
        <source>Blocklist</source>
        <translation>Sperrliste</translation>
    </message>
    <message>
        <source>Blocklist download failed</source>
        <translation>Download der Sperrliste fehlgeschlagen</translation>
    </message>
    <message>
        <source>Blocklist Download Failed – Retry</source>
        <translation>Sperrlisten-Download fehlgeschlagen – Wiederholen</translation>
    </message>
    <message>
        <source>Blocklist Format</source>
        <translation>Sperrlistenformat</translation>
    </message>
    <message>
        <source>Blocklist Metadata</source>
        <translation>Sperrlisten-Metadaten</translation>
    </message>
    <message>
        <source>Blocklist Ready</source>
        <translation>Sperrliste bereit</translation>
    </message>
    <message>
        <source>Blocklist sources, update time, domain count</source>
        <translation>Sperrlisten-Quellen, Aktualisierungszeit, Anzahl der Domains</translation>
    </message>
    <message>
        <source>Blocklist Update Frequency</source>
        <translation>Aktualisierungsintervall der Sperrliste</translation>
    </message>
    <message>
        <source>Blocklist Update Status</source>
        <translation>Aktualisierungsstatus der Sperrliste</translation>
    </message>
    <message>
        <source>Blocklists Updated</source>
        <translation>Sperrlisten aktualisiert</translation>
    </message>
    <message>
        <source>Blocks ads and trackers by filtering DNS requests</source>
        <translation>Sperrt Werbung und Tracker durch Filtern von DNS-Anfragen</translation>
    </message>
    <message>
        <source>Blocks ads and trackers on every app</source>
        <translation>Sperrt Werbung und Tracker in allen Apps</translation>
    </message>
    <message>
        <source>Blocks all gambling content</source>
        <translation>Sperrt alle Glücksspielinhalte</translation>
    </message>
    <message>
        <source>Blocks all major platforms</source>
        <translation>Sperrt alle großen Plattformen</translation>
    </message>
    <message>
        <source>Blocks connections even when your browser has cached DNS results</source>
        <translation>Sperrt Verbindungen auch dann, wenn dein Browser DNS-Ergebnisse zwischengespeichert hat</translation>
    </message>
    <message>
        <source>Blocks connections to ads and trackers even when your browser has cached their IP addresses. This ensures blocking works immediately when you change settings.</source>
        <translation>Sperrt Verbindungen zu Werbung und Trackern auch dann, wenn dein Browser deren IP-Adressen zwischengespeichert hat. So greift die Sperre sofort, wenn du Einstellungen änderst.</translation>
    </message>
    <message>
        <source>Blocks major gambling sites</source>
        <translation>Sperrt große Glücksspielseiten</translation>
    </message>
    <message>
        <source>Body text on the card background. Secondary and tertiary texts follow.</source>
        <translation>Fließtext auf dem Kartenhintergrund. Es folgen sekundärer und tertiärer Text.</translation>
    </message>
    <message>
        <source>Both extensions approved!</source>
        <translation>Beide Erweiterungen genehmigt!</translation>
    </message>
    <message>
        <source>Brand colours</source>
        <translation>Markenfarben</translation>
    </message>
    <message>
        <source>Bypass Prevention</source>
        <translation>Umgehungsschutz</translation>
    </message>
    <message>
        <source>CACHE</source>
        <translation>CACHE</translation>
    </message>
    <message>
        <source>Cached User Account</source>
        <translation>Zwischengespeichertes Benutzerkonto</translation>
    </message>
    <message>
        <source>Cached user account in preferences.json</source>
        <translation>Zwischengespeichertes Benutzerkonto in preferences.json</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Card title</source>
        <translation>Kartentitel</translation>
    </message>
    <message>
        <source>Categories</source>
        <translation>Kategorien</translation>
    </message>
    <message>
        <source>Change blocking categories</source>
        <translation>Sperrkategorien ändern</translation>
    </message>
    <message>
        <source>Change PIN</source>
        <translation>PIN ändern</translation>
    </message>
    <message>
        <source>Change protection preset</source>
        <translation>Schutzvorgabe ändern</translation>
    </message>
    <message>
        <source>Change Your PIN</source>
        <translation>Deine PIN ändern</translation>
    </message>
    <message>
        <source>Check for blocklist updates</source>
        <translation>Nach Sperrlisten-Updates suchen</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Nach Updates suchen …</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Updates suchen …</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>Jetzt prüfen</translation>
    </message>
    <message>
        <source>Check that Ferrow is installed from its package and that you can approve changes with an administrator's password, then click the button again. The help page explains each step.</source>
        <translation>Prüfe, ob Ferrow aus seinem Paket installiert ist und du Änderungen mit einem Administratorpasswort bestätigen kannst, und klicke dann erneut auf die Schaltfläche. Die Hilfeseite erklärt jeden Schritt.</translation>
    </message>
    <message>
        <source>Check that its message names Ferrow</source>
        <translation>Prüfe, ob seine Meldung Ferrow nennt</translation>
    </message>
    <message>
        <source>Check Your Email</source>
        <translation>Prüfe deine E-Mails</translation>
    </message>
    <message>
        <source>Check your inbox and spam/junk folder for the verification code.</source>
        <translation>Suche in deinem Posteingang und im Spam-Ordner nach dem Bestätigungscode.</translation>
    </message>
    <message>
        <source>Check your spam folder if you don't see it.</source>
        <translation>Falls du ihn nicht findest, sieh im Spam-Ordner nach.</translation>
    </message>
    <message>
        <source>Checked %@</source>
        <translation>Geprüft %@</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Prüfung</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>Suche nach Updates …</translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>Wird geprüft …</translation>
    </message>
    <message>
        <source>Choose a passkey on this computer to sign in to %1.</source>
        <translation>Wähle einen Passkey auf diesem Computer, um dich bei %1 anzumelden.</translation>
    </message>
    <message>
        <source>Choose one protection level. Currently selected: %1</source>
        <translation>Wähle eine Schutzstufe. Aktuell ausgewählt: %1</translation>
    </message>
    <message>
        <source>Choose social networks</source>
        <translation>Soziale Netzwerke auswählen</translation>
    </message>
    <message>
        <source>Choose What to Block</source>
        <translation>Wähle, was gesperrt wird</translation>
    </message>
    <message>
        <source>Cleaning up system files...</source>
        <translation>Systemdateien werden bereinigt …</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Clear &amp; Sign Out</source>
        <translation>Löschen &amp; abmelden</translation>
    </message>
    <message>
        <source>Clear all logs</source>
        <translation>Alle Protokolle löschen</translation>
    </message>
    <message>
        <source>Clear all logs?</source>
        <translation>Alle Protokolle löschen?</translation>
    </message>
    <message>
        <source>Clear Data</source>
        <translation>Daten löschen</translation>
    </message>
    <message>
        <source>Clear Logs</source>
        <translation>Protokolle löschen</translation>
    </message>
    <message>
        <source>Clear Search</source>
        <translation>Suche leeren</translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation>Suche leeren</translation>
    </message>
    <message>
        <source>Clear Selected</source>
        <translation>Auswahl löschen</translation>
    </message>
    <message>
        <source>Clearing user data...</source>
        <translation>Benutzerdaten werden gelöscht …</translation>
    </message>
    <message>
        <source>Click "Authenticate"</source>
        <translation>Klicke auf „Authentifizieren“</translation>
    </message>
    <message>
        <source>Click "Authenticate" (the blue button) to enable the Content Filter Extension.</source>
        <translation>Klicke auf „Authentifizieren“ (die blaue Schaltfläche), um die Inhaltsfilter-Erweiterung zu aktivieren.</translation>
    </message>
    <message>
        <source>Click "Authenticate" (the blue button) to enable the DNS Proxy Extension.</source>
        <translation>Klicke auf „Authentifizieren“ (die blaue Schaltfläche), um die DNS-Proxy-Erweiterung zu aktivieren.</translation>
    </message>
    <message>
        <source>Click "Authenticate" to enable Ferrow</source>
        <translation>Klicke auf „Authentifizieren“, um Ferrow zu aktivieren</translation>
    </message>
    <message>
        <source>Click Enable to resume protection</source>
        <translation>Klicke auf „Aktivieren“, um den Schutz fortzusetzen</translation>
    </message>
    <message>
        <source>Click the button below to enable DNS filtering</source>
        <translation>Klicke auf die Schaltfläche unten, um die DNS-Filterung zu aktivieren</translation>
    </message>
    <message>
        <source>Click this!</source>
        <translation>Hier klicken!</translation>
    </message>
    <message>
        <source>Click to toggle</source>
        <translation>Zum Umschalten klicken</translation>
    </message>
    <message>
        <source>Click to toggle protection</source>
        <translation>Klicken, um den Schutz umzuschalten</translation>
    </message>
    <message>
        <source>Click to view detailed statistics</source>
        <translation>Klicken, um detaillierte Statistiken anzuzeigen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Compatibility exceptions</source>
        <translation>Kompatibilitätsausnahmen</translation>
    </message>
    <message>
        <source>Compatibility exceptions are on</source>
        <translation>Kompatibilitätsausnahmen sind aktiv</translation>
    </message>
    <message>
        <source>Compiles the blocklist file distributed with the application; its source is the corresponding source of the compiled blocklist.</source>
        <translation>Kompiliert die mit der Anwendung verbreitete Sperrlistendatei; sein Quelltext ist der korrespondierende Quelltext der kompilierten Sperrliste.</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>Abgeschlossen</translation>
    </message>
    <message>
        <source>Complete Your Setup</source>
        <translation>Einrichtung abschließen</translation>
    </message>
    <message>
        <source>Components</source>
        <translation>Komponenten</translation>
    </message>
    <message>
        <source>Configure advanced options like trusted networks and exceptions.</source>
        <translation>Konfiguriere erweiterte Optionen wie vertrauenswürdige Netzwerke und Ausnahmen.</translation>
    </message>
    <message>
        <source>Configured</source>
        <translation>Eingestellt</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>Confirm New PIN</source>
        <translation>Neue PIN bestätigen</translation>
    </message>
    <message>
        <source>Confirm Password</source>
        <translation>Passwort bestätigen</translation>
    </message>
    <message>
        <source>Confirm PIN</source>
        <translation>PIN bestätigen</translation>
    </message>
    <message>
        <source>Connect to a Wi-Fi network and click "Trust" to add it</source>
        <translation>Verbinde dich mit einem WLAN und klicke auf „Vertrauen“, um es hinzuzufügen</translation>
    </message>
    <message>
        <source>Connect to a Wi-Fi network to use trusted networks</source>
        <translation>Verbinde dich mit einem WLAN, um vertrauenswürdige Netzwerke zu nutzen</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Connected to Ferrow servers</source>
        <translation>Mit den Ferrow-Servern verbunden</translation>
    </message>
    <message>
        <source>Connected to Wi-Fi</source>
        <translation>Mit WLAN verbunden</translation>
    </message>
    <message>
        <source>Connection rejected by server</source>
        <translation>Verbindung vom Server abgelehnt</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>Verbindungen</translation>
    </message>
    <message>
        <source>Connections opened earlier</source>
        <translation>Früher geöffnete Verbindungen</translation>
    </message>
    <message>
        <source>Contains lowercase letter</source>
        <translation>Enthält Kleinbuchstaben</translation>
    </message>
    <message>
        <source>Contains number</source>
        <translation>Enthält Ziffer</translation>
    </message>
    <message>
        <source>Contains special character</source>
        <translation>Enthält Sonderzeichen</translation>
    </message>
    <message>
        <source>Contains uppercase letter</source>
        <translation>Enthält Großbuchstaben</translation>
    </message>
    <message>
        <source>Content Filter</source>
        <translation>Inhaltsfilter</translation>
    </message>
    <message>
        <source>Content Filter catches cached connections</source>
        <translation>Inhaltsfilter fängt zwischengespeicherte Verbindungen ab</translation>
    </message>
    <message>
        <source>Content Filter Extension</source>
        <translation>Inhaltsfilter-Erweiterung</translation>
    </message>
    <message>
        <source>Content Filtering</source>
        <translation>Inhaltsfilterung</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Control Protection</source>
        <translation>Schutz steuern</translation>
    </message>
    <message>
        <source>Could Not Change the Logging Level</source>
        <translation>Protokollierungsstufe konnte nicht geändert werden</translation>
    </message>
    <message>
        <source>Create a new password for your account</source>
        <translation>Lege ein neues Passwort für dein Konto fest</translation>
    </message>
    <message>
        <source>Create a passkey for %1 on this computer?</source>
        <translation>Auf diesem Computer einen Passkey für %1 erstellen?</translation>
    </message>
    <message>
        <source>Create a PIN</source>
        <translation>PIN erstellen</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>Konto erstellen</translation>
    </message>
    <message>
        <source>Create one</source>
        <translation>Jetzt erstellen</translation>
    </message>
    <message>
        <source>Create your Ferrow account</source>
        <translation>Erstelle dein Ferrow-Konto</translation>
    </message>
    <message>
        <source>Creating Account...</source>
        <translation>Konto wird erstellt …</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Aktuell</translation>
    </message>
    <message>
        <source>Current Network</source>
        <translation>Aktuelles Netzwerk</translation>
    </message>
    <message>
        <source>Current PIN</source>
        <translation>Aktuelle PIN</translation>
    </message>
    <message>
        <source>Current session</source>
        <translation>Aktuelle Sitzung</translation>
    </message>
    <message>
        <source>Current Status</source>
        <translation>Aktueller Status</translation>
    </message>
    <message>
        <source>Current Version</source>
        <translation>Aktuelle Version</translation>
    </message>
    <message>
        <source>Custom Blocklist</source>
        <translation>Eigene Sperrliste</translation>
    </message>
    <message>
        <source>Custom Mode</source>
        <translation>Eigener Modus</translation>
    </message>
    <message>
        <source>Daemon</source>
        <translation>Hintergrunddienst</translation>
    </message>
    <message>
        <source>Dark appearance</source>
        <translation>Dunkles Erscheinungsbild</translation>
    </message>
    <message>
        <source>Data Management</source>
        <translation>Datenverwaltung</translation>
    </message>
    <message>
        <source>Deactivating the DNS proxy and content filter...</source>
        <translation>DNS-Proxy und Inhaltsfilter werden deaktiviert...</translation>
    </message>
    <message>
        <source>Degraded: %1</source>
        <translation>Eingeschränkt: %1</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>Konto löschen</translation>
    </message>
    <message>
        <source>Delete Account?</source>
        <translation>Konto löschen?</translation>
    </message>
    <message>
        <source>Delete Passkey</source>
        <translation>Passkey löschen</translation>
    </message>
    <message>
        <source>Denied</source>
        <translation>Verweigert</translation>
    </message>
    <message>
        <source>Destructive</source>
        <translation>Destruktiv</translation>
    </message>
    <message>
        <source>Dev</source>
        <translation>Dev</translation>
    </message>
    <message>
        <source>Developer</source>
        <translation>Entwickler</translation>
    </message>
    <message>
        <source>Developer mode enabled!</source>
        <translation>Entwicklermodus aktiviert!</translation>
    </message>
    <message>
        <source>Developer Tools</source>
        <translation>Entwicklerwerkzeuge</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>Gerätename</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>Gerätename</translation>
    </message>
    <message>
        <source>Device not found.</source>
        <translation>Gerät nicht gefunden.</translation>
    </message>
    <message>
        <source>Device Removed</source>
        <translation>Gerät entfernt</translation>
    </message>
    <message>
        <source>Device Trackers</source>
        <translation>Geräte-Tracker</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message>
        <source>DGA Detection</source>
        <translation>DGA-Erkennung</translation>
    </message>
    <message>
        <source>Diagnostics and testing tools. These settings are meant for development and testing only.</source>
        <translation>Diagnose- und Testwerkzeuge. Diese Einstellungen sind nur für Entwicklung und Tests gedacht.</translation>
    </message>
    <message>
        <source>Didn't receive the code?</source>
        <translation>Keinen Code erhalten?</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Deaktivieren</translation>
    </message>
    <message>
        <source>Disable Developer Mode</source>
        <translation>Entwicklermodus deaktivieren</translation>
    </message>
    <message>
        <source>Disable Parental Controls</source>
        <translation>Kindersicherung deaktivieren</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>deaktiviert</translation>
    </message>
    <message>
        <source>Disabling DNS filtering...</source>
        <translation>DNS-Filterung wird deaktiviert …</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Dismiss tip</source>
        <translation>Tipp ausblenden</translation>
    </message>
    <message>
        <source>Dismissals: %1 • Completed: %2</source>
        <translation>Ausgeblendet: %1 • Abgeschlossen: %2</translation>
    </message>
    <message>
        <source>Display Status</source>
        <translation>Angezeigter Status</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <source>DNS Ext</source>
        <translation>DNS-Erw.</translation>
    </message>
    <message>
        <source>DNS Filter blocks ad domains at resolution</source>
        <translation>DNS-Filter sperrt Werbedomains schon bei der Namensauflösung</translation>
    </message>
    <message>
        <source>DNS Filtering</source>
        <translation>DNS-Filterung</translation>
    </message>
    <message>
        <source>DNS filtering could not be enabled</source>
        <translation>Die DNS-Filterung konnte nicht aktiviert werden</translation>
    </message>
    <message>
        <source>DNS Filtering enabled!</source>
        <translation>DNS-Filterung aktiviert!</translation>
    </message>
    <message>
        <source>DNS filtering was switched off again.</source>
        <translation>Die DNS-Filterung wurde wieder ausgeschaltet.</translation>
    </message>
    <message>
        <source>DNS protection for this computer</source>
        <translation>DNS-Schutz für diesen Computer</translation>
    </message>
    <message>
        <source>DNS Proxy</source>
        <translation>DNS-Proxy</translation>
    </message>
    <message>
        <source>DNS Proxy Extension</source>
        <translation>DNS-Proxy-Erweiterung</translation>
    </message>
    <message>
        <source>DNS Proxy Extension enabled!</source>
        <translation>DNS-Proxy-Erweiterung aktiviert!</translation>
    </message>
    <message>
        <source>DoH VPN Bypass</source>
        <translation>DoH-/VPN-Umgehung</translation>
    </message>
    <message>
        <source>Domain %1 is allowed by you</source>
        <translation>Domain %1 wurde von dir erlaubt</translation>
    </message>
    <message>
        <source>Domain %1 is blocked by you</source>
        <translation>Domain %1 wurde von dir gesperrt</translation>
    </message>
    <message>
        <source>Domain %1 is system protected and cannot be modified</source>
        <translation>Domain %1 ist vom System geschützt und kann nicht geändert werden</translation>
    </message>
    <message>
        <source>Domain %1 uses default rules</source>
        <translation>Domain %1 folgt den Standardregeln</translation>
    </message>
    <message>
        <source>Domain Override Updated</source>
        <translation>Domain-Regel geändert</translation>
    </message>
    <message>
        <source>Domain to allow</source>
        <translation>Zu erlaubende Domain</translation>
    </message>
    <message>
        <source>Domain to block</source>
        <translation>Zu sperrende Domain</translation>
    </message>
    <message>
        <source>Domains that will always be blocked</source>
        <translation>Domains, die immer gesperrt werden</translation>
    </message>
    <message>
        <source>Domains that will never be blocked</source>
        <translation>Domains, die nie gesperrt werden</translation>
    </message>
    <message>
        <source>Don't click</source>
        <translation>Nicht klicken</translation>
    </message>
    <message>
        <source>Don't have an account?</source>
        <translation>Noch kein Konto?</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Double-click to open Account settings</source>
        <translation>Doppelklicken, um die Kontoeinstellungen zu öffnen</translation>
    </message>
    <message>
        <source>Download and Install Update…</source>
        <translation>Update laden und installieren …</translation>
    </message>
    <message>
        <source>Downloading %1%</source>
        <translation>Wird geladen: %1 %</translation>
    </message>
    <message>
        <source>Downloading app update...</source>
        <translation>App-Update wird geladen …</translation>
    </message>
    <message>
        <source>Downloading blocklist</source>
        <translation>Sperrliste wird geladen</translation>
    </message>
    <message>
        <source>Downloading Blocklist…</source>
        <translation>Sperrliste wird geladen …</translation>
    </message>
    <message>
        <source>Downloading Blocklist… %d%%</source>
        <translation>Sperrliste wird geladen … %d %%</translation>
    </message>
    <message>
        <source>Downloading the blocklist. Blocking begins when it completes.</source>
        <translation>Sperrliste wird geladen. Die Sperre beginnt, sobald der Download abgeschlossen ist.</translation>
    </message>
    <message>
        <source>Downloading…</source>
        <translation>Wird geladen …</translation>
    </message>
    <message>
        <source>Drugs</source>
        <translation>Drogen</translation>
    </message>
    <message>
        <source>Drugs category blocklist source data.</source>
        <translation>Quelldaten der Sperrliste für die Kategorie Drogen.</translation>
    </message>
    <message>
        <source>Dynamic DNS</source>
        <translation>Dynamisches DNS</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Email Not Verified</source>
        <translation>E-Mail nicht bestätigt</translation>
    </message>
    <message>
        <source>Email Verification</source>
        <translation>E-Mail-Bestätigung</translation>
    </message>
    <message>
        <source>Email Verified!</source>
        <translation>E-Mail bestätigt!</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Aktivieren</translation>
    </message>
    <message>
        <source>Enable categories like Threats, Ads, or Adult Content. Each tile toggles a set of blocklists.</source>
        <translation>Aktiviere Kategorien wie Bedrohungen, Werbung oder Inhalte für Erwachsene. Jede Kachel schaltet eine Gruppe von Sperrlisten um.</translation>
    </message>
    <message>
        <source>Enable Content Filter</source>
        <translation>Inhaltsfilter aktivieren</translation>
    </message>
    <message>
        <source>Enable Content Filter Extension</source>
        <translation>Inhaltsfilter-Erweiterung aktivieren</translation>
    </message>
    <message>
        <source>Enable DNS Filtering</source>
        <translation>DNS-Filterung aktivieren</translation>
    </message>
    <message>
        <source>Enable DNS Proxy Extension</source>
        <translation>DNS-Proxy-Erweiterung aktivieren</translation>
    </message>
    <message>
        <source>Enable Notifications</source>
        <translation>Benachrichtigungen aktivieren</translation>
    </message>
    <message>
        <source>Enable Parental Controls</source>
        <translation>Kindersicherung aktivieren</translation>
    </message>
    <message>
        <source>Enable protection</source>
        <translation>Schutz aktivieren</translation>
    </message>
    <message>
        <source>Enable tiles below to protect your device</source>
        <translation>Aktiviere unten Kacheln, um dein Gerät zu schützen</translation>
    </message>
    <message>
        <source>Enable/disable DNS filtering</source>
        <translation>DNS-Filterung ein- oder ausschalten</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktiviert</translation>
    </message>
    <message>
        <source>enabled</source>
        <translation>aktiviert</translation>
    </message>
    <message>
        <source>Enabling protection</source>
        <translation>Schutz wird aktiviert</translation>
    </message>
    <message>
        <source>Enabling...</source>
        <translation>Wird aktiviert …</translation>
    </message>
    <message>
        <source>Enhanced blocking - may affect some sites</source>
        <translation>Erweiterte Sperre – kann einige Websites beeinträchtigen</translation>
    </message>
    <message>
        <source>Enter a domain name</source>
        <translation>Gib einen Domainnamen ein</translation>
    </message>
    <message>
        <source>Enter a network name</source>
        <translation>Gib einen Netzwerknamen ein</translation>
    </message>
    <message>
        <source>Enter current PIN</source>
        <translation>Aktuelle PIN eingeben</translation>
    </message>
    <message>
        <source>Enter password reset token from email</source>
        <translation>Token zum Zurücksetzen des Passworts aus der E-Mail eingeben</translation>
    </message>
    <message>
        <source>Enter PIN</source>
        <translation>PIN eingeben</translation>
    </message>
    <message>
        <source>Enter Reset Token</source>
        <translation>Reset-Token eingeben</translation>
    </message>
    <message>
        <source>Enter the 6-digit code below to verify your email.</source>
        <translation>Gib unten den 6-stelligen Code ein, um deine E-Mail-Adresse zu bestätigen.</translation>
    </message>
    <message>
        <source>Enter your current PIN and choose a new one</source>
        <translation>Gib deine aktuelle PIN ein und wähle eine neue</translation>
    </message>
    <message>
        <source>Enter your email address and we'll send you a link to reset your password.</source>
        <translation>Gib deine E-Mail-Adresse ein. Wir senden dir einen Link zum Zurücksetzen deines Passworts.</translation>
    </message>
    <message>
        <source>Enter your password</source>
        <translation>Gib dein Passwort ein</translation>
    </message>
    <message>
        <source>Enter your password if prompted</source>
        <translation>Gib dein Passwort ein, falls du dazu aufgefordert wirst</translation>
    </message>
    <message>
        <source>Enter your PIN to disable parental controls. Anyone will be able to change filtering settings.</source>
        <translation>Gib deine PIN ein, um die Kindersicherung zu deaktivieren. Danach kann jeder die Filtereinstellungen ändern.</translation>
    </message>
    <message>
        <source>Enter your PIN to unlock
parental controls</source>
        <translation>Gib deine PIN ein, um die
Kindersicherung zu entsperren</translation>
    </message>
    <message>
        <source>Enterprise</source>
        <translation>Enterprise</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Fehler: %1</translation>
    </message>
    <message>
        <source>Europe (GDPR)</source>
        <translation>Europa (DSGVO)</translation>
    </message>
    <message>
        <source>Everything except debug messages.</source>
        <translation>Alles außer Debug-Meldungen.</translation>
    </message>
    <message>
        <source>Everything is Working</source>
        <translation>Alles funktioniert</translation>
    </message>
    <message>
        <source>Everything, debug messages included. Use it only while investigating a problem.</source>
        <translation>Alles, einschließlich Debug-Meldungen. Nur zur Untersuchung eines Problems verwenden.</translation>
    </message>
    <message>
        <source>exception.linkedinEmbeds.title</source>
        <translation>LinkedIn-Einbettungen und -Anmeldung</translation>
    </message>
    <message>
        <source>exception.metaGraph.title</source>
        <translation>Facebook- und Instagram-Kommentare</translation>
    </message>
    <message>
        <source>exception.metaLogin.title</source>
        <translation>Mit Facebook anmelden</translation>
    </message>
    <message>
        <source>exception.whatsapp.title</source>
        <translation>WhatsApp</translation>
    </message>
    <message>
        <source>Exceptions</source>
        <translation>Ausnahmen</translation>
    </message>
    <message>
        <source>Exceptions apply only to the V4 blocklist.</source>
        <translation>Ausnahmen gelten nur für die V4-Sperrliste.</translation>
    </message>
    <message>
        <source>Exceptions never change how Ferrow and system services are handled.</source>
        <translation>Ausnahmen ändern nie, wie Ferrow und Systemdienste behandelt werden.</translation>
    </message>
    <message>
        <source>Expert Mode</source>
        <translation>Expertenmodus</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>Abgelaufen</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>Läuft ab</translation>
    </message>
    <message>
        <source>Extended TikTok tracking protection</source>
        <translation>Erweiterter Schutz vor TikTok-Tracking</translation>
    </message>
    <message>
        <source>Extension loaded</source>
        <translation>In Erweiterung geladen</translation>
    </message>
    <message>
        <source>Extensions Disabled</source>
        <translation>Erweiterungen deaktiviert</translation>
    </message>
    <message>
        <source>Facebook</source>
        <translation>Facebook</translation>
    </message>
    <message>
        <source>FAILED</source>
        <translation>FEHLER</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Failed to clean up system files: %1</source>
        <translation>Systemdateien konnten nicht bereinigt werden: %1</translation>
    </message>
    <message>
        <source>Failed to connect to Ferrow daemon</source>
        <translation>Keine Verbindung zum Ferrow-Hintergrunddienst</translation>
    </message>
    <message>
        <source>Failed to disable protection</source>
        <translation>Schutz konnte nicht deaktiviert werden</translation>
    </message>
    <message>
        <source>Failed to enable protection</source>
        <translation>Schutz konnte nicht aktiviert werden</translation>
    </message>
    <message>
        <source>Failed to encode configuration data.</source>
        <translation>Konfigurationsdaten konnten nicht kodiert werden.</translation>
    </message>
    <message>
        <source>Failed to encode message</source>
        <translation>Nachricht konnte nicht kodiert werden</translation>
    </message>
    <message>
        <source>Failed to unlock: %1</source>
        <translation>Entsperren fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Failed to update domain: %1</source>
        <translation>Domain konnte nicht aktualisiert werden: %1</translation>
    </message>
    <message>
        <source>Failed to write configuration</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden</translation>
    </message>
    <message>
        <source>Fair</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>Fast, secure access to your account</source>
        <translation>Schneller, sicherer Zugriff auf dein Konto</translation>
    </message>
    <message>
        <source>Ferrow</source>
        <translation>Ferrow</translation>
    </message>
    <message>
        <source>Ferrow %@</source>
        <translation>Ferrow %@</translation>
    </message>
    <message>
        <source>Ferrow by Zunia</source>
        <translation>Ferrow by Zunia</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection active</source>
        <translation>Ferrow by Zunia, Schutz aktiv</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection paused</source>
        <translation>Ferrow by Zunia, Schutz pausiert</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection unavailable</source>
        <translation>Ferrow by Zunia, Schutz nicht verfügbar</translation>
    </message>
    <message>
        <source>Ferrow Content Filter starts once you approve</source>
        <translation>Der Ferrow-Inhaltsfilter startet, sobald du zustimmst</translation>
    </message>
    <message>
        <source>Ferrow DNS Proxy starts once you approve</source>
        <translation>Der Ferrow-DNS-Proxy startet, sobald du zustimmst</translation>
    </message>
    <message>
        <source>Ferrow Enabled</source>
        <translation>Ferrow aktiviert</translation>
    </message>
    <message>
        <source>Ferrow has not finished checking protection. The DNS proxy and the content filter run as system services: quitting leaves them as they are.</source>
        <translation>Ferrow hat die Prüfung des Schutzes noch nicht abgeschlossen. Der DNS-Proxy und der Inhaltsfilter laufen als Systemdienste: Beenden lässt sie, wie sie sind.</translation>
    </message>
    <message>
        <source>Ferrow is installed. A few steps switch its protection on.</source>
        <translation>Ferrow ist installiert. Mit wenigen Schritten schaltest du den Schutz ein.</translation>
    </message>
    <message>
        <source>Ferrow is now blocking ads, trackers, and threats.</source>
        <translation>Ferrow sperrt jetzt Werbung, Tracker und Bedrohungen.</translation>
    </message>
    <message>
        <source>Ferrow is still running</source>
        <translation>Ferrow läuft weiter</translation>
    </message>
    <message>
        <source>Ferrow lives in your system tray. Click the icon anytime to check your protection status.</source>
        <translation>Ferrow findest du im Infobereich der Leiste. Klicke jederzeit auf das Symbol, um deinen Schutzstatus zu prüfen.</translation>
    </message>
    <message>
        <source>Ferrow may not change files in this folder.</source>
        <translation>Ferrow darf in diesem Ordner keine Dateien ändern.</translation>
    </message>
    <message>
        <source>Ferrow needs location access to identify Wi-Fi networks and automatically disable filtering on trusted networks.</source>
        <translation>Ferrow benötigt Zugriff auf den Standort, um WLANs zu erkennen und die Filterung in vertrauenswürdigen Netzwerken automatisch zu deaktivieren.</translation>
    </message>
    <message>
        <source>Ferrow Paused</source>
        <translation>Ferrow pausiert</translation>
    </message>
    <message>
        <source>Ferrow Setup</source>
        <translation>Ferrow-Einrichtung</translation>
    </message>
    <message>
        <source>Ferrow Update Available</source>
        <translation>Ferrow-Update verfügbar</translation>
    </message>
    <message>
        <source>Ferrow: Checking protection</source>
        <translation>Ferrow: Schutz wird geprüft</translation>
    </message>
    <message>
        <source>Ferrow: Downloading blocklist</source>
        <translation>Ferrow: Sperrliste wird geladen</translation>
    </message>
    <message>
        <source>Ferrow: Protection active</source>
        <translation>Ferrow: Schutz aktiv</translation>
    </message>
    <message>
        <source>Ferrow: Protection active, something needs your attention</source>
        <translation>Ferrow: Schutz aktiv, etwas braucht deine Aufmerksamkeit</translation>
    </message>
    <message>
        <source>Ferrow: Protection not working</source>
        <translation>Ferrow: Schutz funktioniert nicht</translation>
    </message>
    <message>
        <source>Ferrow: Protection paused</source>
        <translation>Ferrow: Schutz pausiert</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Filter Ext</source>
        <translation>Filter-Erw.</translation>
    </message>
    <message>
        <source>Filtering active</source>
        <translation>Filterung aktiv</translation>
    </message>
    <message>
        <source>Filtering automatically resumes when you leave a trusted network.</source>
        <translation>Die Filterung wird automatisch fortgesetzt, wenn du ein vertrauenswürdiges Netzwerk verlässt.</translation>
    </message>
    <message>
        <source>filtering continues with cached data</source>
        <translation>Filterung läuft mit zwischengespeicherten Daten weiter</translation>
    </message>
    <message>
        <source>Filtering disabled on %1</source>
        <translation>Filterung in %1 deaktiviert</translation>
    </message>
    <message>
        <source>Filtering disabled on trusted network</source>
        <translation>Filterung im vertrauenswürdigen Netzwerk deaktiviert</translation>
    </message>
    <message>
        <source>Filtering for this app</source>
        <translation>Filterung für diese App</translation>
    </message>
    <message>
        <source>Filtering will resume when you leave this network</source>
        <translation>Die Filterung wird fortgesetzt, wenn du dieses Netzwerk verlässt</translation>
    </message>
    <message>
        <source>Filters all DNS queries on your computer to block ads, trackers, and malicious domains before they can load.</source>
        <translation>Filtert alle DNS-Anfragen auf deinem Computer, um Werbung, Tracker und schädliche Domains zu sperren, bevor sie geladen werden.</translation>
    </message>
    <message>
        <source>Fine-tune your protection by enabling individual category blocklists.</source>
        <translation>Passe deinen Schutz an, indem du einzelne Kategorie-Sperrlisten aktivierst.</translation>
    </message>
    <message>
        <source>Finish setting up your account</source>
        <translation>Richte dein Konto fertig ein</translation>
    </message>
    <message>
        <source>Follow these steps:</source>
        <translation>Folge diesen Schritten:</translation>
    </message>
    <message>
        <source>Force Refresh JWT</source>
        <translation>JWT-Aktualisierung erzwingen</translation>
    </message>
    <message>
        <source>Force Update</source>
        <translation>Update erzwingen</translation>
    </message>
    <message>
        <source>Forgot Password</source>
        <translation>Passwort vergessen</translation>
    </message>
    <message>
        <source>Forgot Password?</source>
        <translation>Passwort vergessen?</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>Voll</translation>
    </message>
    <message>
        <source>Gambling</source>
        <translation>Glücksspiel</translation>
    </message>
    <message>
        <source>Gambling (Medium)</source>
        <translation>Glücksspiel (Mittel)</translation>
    </message>
    <message>
        <source>Get alerts for important events</source>
        <translation>Bei wichtigen Ereignissen benachrichtigt werden</translation>
    </message>
    <message>
        <source>Give your device a name</source>
        <translation>Gib deinem Gerät einen Namen</translation>
    </message>
    <message>
        <source>Give your passkey a name</source>
        <translation>Gib deinem Passkey einen Namen</translation>
    </message>
    <message>
        <source>Good</source>
        <translation>Gut</translation>
    </message>
    <message>
        <source>Grant location access to see network name and enable trusted network detection</source>
        <translation>Erlaube den Standortzugriff, um den Netzwerknamen zu sehen und vertrauenswürdige Netzwerke zu erkennen</translation>
    </message>
    <message>
        <source>Grant Permission</source>
        <translation>Zugriff erlauben</translation>
    </message>
    <message>
        <source>Hide addresses</source>
        <translation>Adressen ausblenden</translation>
    </message>
    <message>
        <source>Hides this page again. Click the version row in Settings seven times to bring it back.</source>
        <translation>Blendet diese Seite wieder aus. Klicke in den Einstellungen siebenmal auf die Versionszeile, um sie zurückzuholen.</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Hovered</source>
        <translation>Überfahren</translation>
    </message>
    <message>
        <source>How often the app asks the daemon for a blocklist update. The default is every 6 hours.</source>
        <translation>Wie oft die App den Hintergrunddienst nach einem Sperrlisten-Update fragt. Standard ist alle 6 Stunden.</translation>
    </message>
    <message>
        <source>Huawei Tracking</source>
        <translation>Huawei-Tracking</translation>
    </message>
    <message>
        <source>I agree to the</source>
        <translation>Ich akzeptiere die</translation>
    </message>
    <message>
        <source>Icon State Override</source>
        <translation>Symbolstatus überschreiben</translation>
    </message>
    <message>
        <source>Ideal for school and workplace networks that have their own content filtering.</source>
        <translation>Ideal für Schul- und Firmennetzwerke mit eigener Inhaltsfilterung.</translation>
    </message>
    <message>
        <source>in %1 day</source>
        <translation>in %1 Tag</translation>
    </message>
    <message>
        <source>in %1 days</source>
        <translation>in %1 Tagen</translation>
    </message>
    <message>
        <source>in %1 hr.</source>
        <translation>in %1 Std.</translation>
    </message>
    <message>
        <source>in %1 min.</source>
        <translation>in %1 Min.</translation>
    </message>
    <message>
        <source>in %1 mo.</source>
        <translation>in %1 Mon.</translation>
    </message>
    <message>
        <source>in %1 sec.</source>
        <translation>in %1 Sek.</translation>
    </message>
    <message>
        <source>in %1 wk.</source>
        <translation>in %1 Wo.</translation>
    </message>
    <message>
        <source>in %1 yr.</source>
        <translation>in %1 J.</translation>
    </message>
    <message>
        <source>in %1d</source>
        <translation>in %1 T</translation>
    </message>
    <message>
        <source>in %1h</source>
        <translation>in %1 h</translation>
    </message>
    <message>
        <source>in %1m</source>
        <translation>in %1 min</translation>
    </message>
    <message>
        <source>in %1mo</source>
        <translation>in %1 Mon</translation>
    </message>
    <message>
        <source>in %1s</source>
        <translation>in %1 s</translation>
    </message>
    <message>
        <source>in %1w</source>
        <translation>in %1 W</translation>
    </message>
    <message>
        <source>in %1y</source>
        <translation>in %1 J</translation>
    </message>
    <message>
        <source>in %lld days</source>
        <translation>in %lld Tagen</translation>
    </message>
    <message>
        <source>in %lld hr.</source>
        <translation>in %lld Std.</translation>
    </message>
    <message>
        <source>in %lld min.</source>
        <translation>in %lld Min.</translation>
    </message>
    <message>
        <source>in %lld mo.</source>
        <translation>in %lld Mon.</translation>
    </message>
    <message>
        <source>in %lld sec.</source>
        <translation>in %lld Sek.</translation>
    </message>
    <message>
        <source>in %lld wk.</source>
        <translation>in %lld Wo.</translation>
    </message>
    <message>
        <source>in %lld yr.</source>
        <translation>in %lld J.</translation>
    </message>
    <message>
        <source>included</source>
        <translation>enthalten</translation>
    </message>
    <message>
        <source>Incorrect email or password.</source>
        <translation>E-Mail-Adresse oder Passwort ist falsch.</translation>
    </message>
    <message>
        <source>Incorrect PIN</source>
        <translation>Falsche PIN</translation>
    </message>
    <message>
        <source>Instagram</source>
        <translation>Instagram</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>Install Now</source>
        <translation>Jetzt installieren</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Update installieren</translation>
    </message>
    <message>
        <source>Install update version %1</source>
        <translation>Update auf Version %1 installieren</translation>
    </message>
    <message>
        <source>Installation Complete</source>
        <translation>Installation abgeschlossen</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>Installiert</translation>
    </message>
    <message>
        <source>Invalid current PIN</source>
        <translation>Aktuelle PIN ungültig</translation>
    </message>
    <message>
        <source>Invalid PIN</source>
        <translation>Ungültige PIN</translation>
    </message>
    <message>
        <source>Invalid WebSocket URL</source>
        <translation>Ungültige WebSocket-URL</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>Gerade eben</translation>
    </message>
    <message>
        <source>Keep Ferrow running: it starts again if it stops, and quitting only closes its windows</source>
        <translation>Ferrow dauerhaft ausführen: Es startet neu, wenn es stoppt, und Beenden schließt nur seine Fenster</translation>
    </message>
    <message>
        <source>Keep me updated on new features and improvements</source>
        <translation>Halte mich über neue Funktionen und Verbesserungen auf dem Laufenden</translation>
    </message>
    <message>
        <source>Kept in this computer's keyring</source>
        <translation>Im Schlüsselbund dieses Computers gespeichert</translation>
    </message>
    <message>
        <source>Keyring (Refresh Tokens)</source>
        <translation>Schlüsselbund (Refresh-Tokens)</translation>
    </message>
    <message>
        <source>Keyring locked</source>
        <translation>Schlüsselbund gesperrt</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Language, launch at login, expert mode, selected tab, Basic Social tile memory, exceptions note</source>
        <translation>Sprache, Beim Anmelden starten, Expertenmodus, gewählter Tab, gemerkte Basic-Social-Kachel, Ausnahmenhinweis</translation>
    </message>
    <message>
        <source>Last 24 Hours</source>
        <translation>Letzte 24 Stunden</translation>
    </message>
    <message>
        <source>Last 7 Days</source>
        <translation>Letzte 7 Tage</translation>
    </message>
    <message>
        <source>Last active: %1</source>
        <translation>Zuletzt aktiv: %1</translation>
    </message>
    <message>
        <source>Last Check</source>
        <translation>Letzte Prüfung</translation>
    </message>
    <message>
        <source>Last Error</source>
        <translation>Letzter Fehler</translation>
    </message>
    <message>
        <source>Last Update</source>
        <translation>Letzte Aktualisierung</translation>
    </message>
    <message>
        <source>Last used %1</source>
        <translation>Zuletzt verwendet: %1</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Später</translation>
    </message>
    <message>
        <source>Launch at Login</source>
        <translation>Beim Anmelden starten</translation>
    </message>
    <message>
        <source>Learn More</source>
        <translation>Mehr erfahren</translation>
    </message>
    <message>
        <source>Legal</source>
        <translation>Rechtliches</translation>
    </message>
    <message>
        <source>LG Tracking</source>
        <translation>LG-Tracking</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Leicht</translation>
    </message>
    <message>
        <source>Light appearance</source>
        <translation>Helles Erscheinungsbild</translation>
    </message>
    <message>
        <source>Light Protection</source>
        <translation>Leichter Schutz</translation>
    </message>
    <message>
        <source>Lightweight protection designed to help keep your family safer online. No tech skills needed.</source>
        <translation>Schlanker Schutz, der deine Familie online sicherer macht. Ganz ohne Technikkenntnisse.</translation>
    </message>
    <message>
        <source>Limited connectivity</source>
        <translation>Eingeschränkte Verbindung</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>Loading devices...</source>
        <translation>Geräte werden geladen …</translation>
    </message>
    <message>
        <source>Loading passkeys...</source>
        <translation>Passkeys werden geladen …</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen …</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Standort</translation>
    </message>
    <message>
        <source>Location Access Denied</source>
        <translation>Standortzugriff verweigert</translation>
    </message>
    <message>
        <source>Location Permission Required</source>
        <translation>Standortberechtigung erforderlich</translation>
    </message>
    <message>
        <source>Location Required</source>
        <translation>Standort erforderlich</translation>
    </message>
    <message>
        <source>Location Status</source>
        <translation>Standortstatus</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>Sperren</translation>
    </message>
    <message>
        <source>Lock parental controls to prevent changes</source>
        <translation>Kindersicherung sperren, um Änderungen zu verhindern</translation>
    </message>
    <message>
        <source>Lock Settings</source>
        <translation>Einstellungen sperren</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>Einstellungen sperren</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Gesperrt</translation>
    </message>
    <message>
        <source>Locking</source>
        <translation>Wird gesperrt</translation>
    </message>
    <message>
        <source>Logging Level</source>
        <translation>Protokollierungsstufe</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>Protokolle</translation>
    </message>
    <message>
        <source>Look for the system's authentication dialog</source>
        <translation>Suche den Authentifizierungsdialog des Systems</translation>
    </message>
    <message>
        <source>Makes pages load faster</source>
        <translation>Seiten laden schneller</translation>
    </message>
    <message>
        <source>Malware &amp; Phishing</source>
        <translation>Malware &amp; Phishing</translation>
    </message>
    <message>
        <source>Manage Devices</source>
        <translation>Geräte verwalten</translation>
    </message>
    <message>
        <source>Managed by Always-On Mode</source>
        <translation>Vom Dauerbetrieb verwaltet</translation>
    </message>
    <message>
        <source>Marketing emails</source>
        <translation>Marketing-E-Mails</translation>
    </message>
    <message>
        <source>Maximum ad and tracker blocking</source>
        <translation>Maximale Sperre von Werbung und Trackern</translation>
    </message>
    <message>
        <source>Maximum blocking - may break some sites</source>
        <translation>Maximale Sperre – kann einige Websites stören</translation>
    </message>
    <message>
        <source>Maximum threat protection - comprehensive blocking</source>
        <translation>Maximaler Bedrohungsschutz – umfassende Sperre</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>Medium threat intelligence feed</source>
        <translation>Mittlerer Threat-Intelligence-Feed</translation>
    </message>
    <message>
        <source>Meta's Graph API serves comments and feeds, and also carries engagement tracking.</source>
        <translation>Die Graph-API von Meta liefert Kommentare und Feeds und dient auch dem Tracking von Interaktionen.</translation>
    </message>
    <message>
        <source>Microsoft Tracking</source>
        <translation>Microsoft-Tracking</translation>
    </message>
    <message>
        <source>Mini</source>
        <translation>Mini</translation>
    </message>
    <message>
        <source>Minimal</source>
        <translation>Minimal</translation>
    </message>
    <message>
        <source>Minimal threat intelligence feed</source>
        <translation>Minimaler Threat-Intelligence-Feed</translation>
    </message>
    <message>
        <source>Modify allowlist/blocklist</source>
        <translation>Zulassungs- und Sperrliste ändern</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>k. A.</translation>
    </message>
    <message>
        <source>Navigate to %1</source>
        <translation>Zu %1 wechseln</translation>
    </message>
    <message>
        <source>Nearby Networks</source>
        <translation>Netzwerke in der Nähe</translation>
    </message>
    <message>
        <source>Need help?</source>
        <translation>Brauchst du Hilfe?</translation>
    </message>
    <message>
        <source>Network Changes</source>
        <translation>Netzwerkwechsel</translation>
    </message>
    <message>
        <source>Network Diagnostics</source>
        <translation>Netzwerkdiagnose</translation>
    </message>
    <message>
        <source>Network error. Please check your connection.</source>
        <translation>Netzwerkfehler. Bitte prüfe deine Verbindung.</translation>
    </message>
    <message>
        <source>Network name (SSID)</source>
        <translation>Netzwerkname (SSID)</translation>
    </message>
    <message>
        <source>Network name contains invalid characters</source>
        <translation>Der Netzwerkname enthält ungültige Zeichen</translation>
    </message>
    <message>
        <source>Network name is too long (max 32 bytes)</source>
        <translation>Der Netzwerkname ist zu lang (max. 32 Bytes)</translation>
    </message>
    <message>
        <source>Network name unavailable — this may be a hidden network</source>
        <translation>Netzwerkname nicht verfügbar – möglicherweise ein verstecktes Netzwerk</translation>
    </message>
    <message>
        <source>Network names (SSIDs) can be spoofed. Use this feature only for networks you trust.</source>
        <translation>Netzwerknamen (SSIDs) können gefälscht werden. Nutze diese Funktion nur für Netzwerke, denen du vertraust.</translation>
    </message>
    <message>
        <source>Network Security</source>
        <translation>Netzwerksicherheit</translation>
    </message>
    <message>
        <source>Network Settings</source>
        <translation>Netzwerkeinstellungen</translation>
    </message>
    <message>
        <source>Network Type</source>
        <translation>Netzwerktyp</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>New Domains</source>
        <translation>Neue Domains</translation>
    </message>
    <message>
        <source>New Name</source>
        <translation>Neuer Name</translation>
    </message>
    <message>
        <source>New Password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message>
        <source>New PIN</source>
        <translation>Neue PIN</translation>
    </message>
    <message>
        <source>New PIN must be different</source>
        <translation>Die neue PIN muss sich von der alten unterscheiden</translation>
    </message>
    <message>
        <source>Newest %1 matches of %2 logged queries</source>
        <translation>Die neuesten %1 Treffer aus %2 protokollierten Anfragen</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>No app activity recorded yet</source>
        <translation>Noch keine App-Aktivität erfasst</translation>
    </message>
    <message>
        <source>No blocked domains yet</source>
        <translation>Noch keine gesperrten Domains</translation>
    </message>
    <message>
        <source>No blocked queries yet</source>
        <translation>Noch keine gesperrten Anfragen</translation>
    </message>
    <message>
        <source>No connection - using cached data</source>
        <translation>Keine Verbindung – Daten aus dem Zwischenspeicher</translation>
    </message>
    <message>
        <source>No data yet</source>
        <translation>Noch keine Daten</translation>
    </message>
    <message>
        <source>No Devices Protected</source>
        <translation>Keine geschützten Geräte</translation>
    </message>
    <message>
        <source>No dialog? Click 'Open Help Page' below</source>
        <translation>Kein Dialog? Klicke unten auf „Hilfeseite öffnen“</translation>
    </message>
    <message>
        <source>No DNS Queries</source>
        <translation>Keine DNS-Anfragen</translation>
    </message>
    <message>
        <source>No domain among %1 logged queries contains “%2”.</source>
        <translation>Keine Domain in %1 protokollierten Anfragen enthält „%2“.</translation>
    </message>
    <message>
        <source>No logged query passes this filter.</source>
        <translation>Keine protokollierte Anfrage passt zu diesem Filter.</translation>
    </message>
    <message>
        <source>No Matching Queries</source>
        <translation>Keine passenden Anfragen</translation>
    </message>
    <message>
        <source>No more than 8 digits</source>
        <translation>Höchstens 8 Ziffern</translation>
    </message>
    <message>
        <source>No nearby networks found</source>
        <translation>Keine Netzwerke in der Nähe gefunden</translation>
    </message>
    <message>
        <source>No networks configured</source>
        <translation>Keine Netzwerke eingerichtet</translation>
    </message>
    <message>
        <source>No passkey credential was returned.</source>
        <translation>Es wurden keine Passkey-Anmeldedaten zurückgegeben.</translation>
    </message>
    <message>
        <source>No Passkeys</source>
        <translation>Keine Passkeys</translation>
    </message>
    <message>
        <source>No password needed</source>
        <translation>Kein Passwort nötig</translation>
    </message>
    <message>
        <source>No trusted networks</source>
        <translation>Keine vertrauenswürdigen Netzwerke</translation>
    </message>
    <message>
        <source>No valid verification code found. Please request a new one.</source>
        <translation>Kein gültiger Bestätigungscode gefunden. Bitte fordere einen neuen an.</translation>
    </message>
    <message>
        <source>No website data recorded yet</source>
        <translation>Noch keine Website-Daten erfasst</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>None (not logged in)</source>
        <translation>Keine (nicht angemeldet)</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Normal Protection</source>
        <translation>Normaler Schutz</translation>
    </message>
    <message>
        <source>Not a valid domain name</source>
        <translation>Kein gültiger Domainname</translation>
    </message>
    <message>
        <source>Not authenticated. Please sign in.</source>
        <translation>Nicht angemeldet. Bitte melde dich an.</translation>
    </message>
    <message>
        <source>Not blocking</source>
        <translation>Sperrt nicht</translation>
    </message>
    <message>
        <source>Not connected to Wi-Fi</source>
        <translation>Nicht mit WLAN verbunden</translation>
    </message>
    <message>
        <source>Not Determined</source>
        <translation>Nicht festgelegt</translation>
    </message>
    <message>
        <source>Not downloaded yet</source>
        <translation>Noch nicht heruntergeladen</translation>
    </message>
    <message>
        <source>Not Installed</source>
        <translation>Nicht installiert</translation>
    </message>
    <message>
        <source>Not trusted while parental controls are locked: it must first be confirmed on this network with the PIN.</source>
        <translation>Bei gesperrter Kindersicherung nicht vertrauenswürdig: Es muss zuerst in diesem Netzwerk mit der PIN bestätigt werden.</translation>
    </message>
    <message>
        <source>not verified</source>
        <translation>nicht bestätigt</translation>
    </message>
    <message>
        <source>Nothing protects this computer yet: Ferrow's set-up is not complete. Open Ferrow again to finish it.</source>
        <translation>Noch schützt nichts diesen Computer: Die Einrichtung von Ferrow ist nicht abgeschlossen. Öffne Ferrow wieder, um sie abzuschließen.</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
    <message>
        <source>Notify when a downloaded blocklist makes protection active</source>
        <translation>Benachrichtigen, wenn eine heruntergeladene Sperrliste den Schutz aktiviert</translation>
    </message>
    <message>
        <source>Notify when joining or leaving trusted networks</source>
        <translation>Benachrichtigen, wenn du dich mit einem vertrauenswürdigen Netzwerk verbindest oder es verlässt</translation>
    </message>
    <message>
        <source>Notify when protection is enabled or paused</source>
        <translation>Benachrichtigen, wenn der Schutz aktiviert oder pausiert wird</translation>
    </message>
    <message>
        <source>now</source>
        <translation>jetzt</translation>
    </message>
    <message>
        <source>Now enable the Content Filter Extension for complete protection.</source>
        <translation>Aktiviere jetzt die Inhaltsfilter-Erweiterung für vollständigen Schutz.</translation>
    </message>
    <message>
        <source>Now let's enable DNS filtering to start blocking ads and trackers.</source>
        <translation>Aktiviere jetzt die DNS-Filterung, damit Werbung und Tracker gesperrt werden.</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains (+%@ new).</source>
        <translation>Jetzt Schutz vor %@ Domains (+%@ neu).</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains.</source>
        <translation>Jetzt Schutz vor %@ Domains.</translation>
    </message>
    <message>
        <source>Numbers only</source>
        <translation>Nur Ziffern</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Offline (%1)</source>
        <translation>Offline (%1)</translation>
    </message>
    <message>
        <source>Offline mode</source>
        <translation>Offlinemodus</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>On, locked</source>
        <translation>An, gesperrt</translation>
    </message>
    <message>
        <source>On, unlocked</source>
        <translation>An, entsperrt</translation>
    </message>
    <message>
        <source>Onboarding Tour</source>
        <translation>Einführungstour</translation>
    </message>
    <message>
        <source>One last step! Enable the content filter for complete protection.</source>
        <translation>Noch ein letzter Schritt! Aktiviere den Inhaltsfilter für vollständigen Schutz.</translation>
    </message>
    <message>
        <source>Only members of the group “%1” can see statistics and the query log. Protection is not affected.</source>
        <translation>Nur Mitglieder der Gruppe „%1“ sehen Statistiken und das Anfrageprotokoll. Der Schutz ist davon nicht betroffen.</translation>
    </message>
    <message>
        <source>Only members of the group “%1” see statistics.</source>
        <translation>Nur Mitglieder der Gruppe „%1“ sehen Statistiken.</translation>
    </message>
    <message>
        <source>Oops! Wrong Button</source>
        <translation>Hoppla! Falsche Schaltfläche</translation>
    </message>
    <message>
        <source>Open Ferrow</source>
        <translation>Ferrow öffnen</translation>
    </message>
    <message>
        <source>Open Ferrow in a window</source>
        <translation>Ferrow in einem Fenster öffnen</translation>
    </message>
    <message>
        <source>Open Help Page</source>
        <translation>Hilfeseite öffnen</translation>
    </message>
    <message>
        <source>Open in window</source>
        <translation>In Fenster öffnen</translation>
    </message>
    <message>
        <source>Open Settings</source>
        <translation>Einstellungen öffnen</translation>
    </message>
    <message>
        <source>Open Source</source>
        <translation>Open Source</translation>
    </message>
    <message>
        <source>Open Source Acknowledgments</source>
        <translation>Open-Source-Danksagungen</translation>
    </message>
    <message>
        <source>Opened earlier</source>
        <translation>Früher geöffnet</translation>
    </message>
    <message>
        <source>Opens Ferrow's set-up</source>
        <translation>Öffnet die Einrichtung von Ferrow</translation>
    </message>
    <message>
        <source>Opens the repair of Ferrow's set-up</source>
        <translation>Öffnet die Reparatur der Einrichtung von Ferrow</translation>
    </message>
    <message>
        <source>Operation timed out</source>
        <translation>Zeitüberschreitung beim Vorgang</translation>
    </message>
    <message>
        <source>Optional</source>
        <translation>Optional</translation>
    </message>
    <message>
        <source>or</source>
        <translation>oder</translation>
    </message>
    <message>
        <source>Or select individually:</source>
        <translation>Oder einzeln auswählen:</translation>
    </message>
    <message>
        <source>Other AI Services</source>
        <translation>Andere KI-Dienste</translation>
    </message>
    <message>
        <source>Other Apps</source>
        <translation>Andere Apps</translation>
    </message>
    <message>
        <source>Other Devices</source>
        <translation>Andere Geräte</translation>
    </message>
    <message>
        <source>Other Social Networks</source>
        <translation>Andere soziale Netzwerke</translation>
    </message>
    <message>
        <source>Parental control is not enabled</source>
        <translation>Die Kindersicherung ist nicht aktiviert</translation>
    </message>
    <message>
        <source>Parental control is on, but its PIN could not be read. An administrator must reset parental control before a new PIN can be set.</source>
        <translation>Die Kindersicherung ist aktiv, aber ihre PIN konnte nicht gelesen werden. Ein Administrator muss die Kindersicherung zurücksetzen, bevor eine neue PIN festgelegt werden kann.</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Kindersicherung</translation>
    </message>
    <message>
        <source>Parental controls are active. Click to enter PIN and unlock settings.</source>
        <translation>Die Kindersicherung ist aktiv. Klicken, um die PIN einzugeben und die Einstellungen zu entsperren.</translation>
    </message>
    <message>
        <source>Parental controls are locked, so Ferrow keeps running. Start Ferrow again to open its window; unlock the settings there to quit.</source>
        <translation>Die Kindersicherung ist gesperrt, daher läuft Ferrow weiter. Starten Sie Ferrow erneut, um das Fenster zu öffnen; entsperren Sie dort die Einstellungen, um Ferrow zu beenden.</translation>
    </message>
    <message>
        <source>Parental controls are not enabled</source>
        <translation>Die Kindersicherung ist nicht aktiviert</translation>
    </message>
    <message>
        <source>Parental Controls Disabled</source>
        <translation>Kindersicherung deaktiviert</translation>
    </message>
    <message>
        <source>Parental Controls Enabled</source>
        <translation>Kindersicherung aktiviert</translation>
    </message>
    <message>
        <source>Passkey</source>
        <translation>Passkey</translation>
    </message>
    <message>
        <source>Passkey Added!</source>
        <translation>Passkey hinzugefügt!</translation>
    </message>
    <message>
        <source>Passkey Name</source>
        <translation>Passkey-Name</translation>
    </message>
    <message>
        <source>Passkey name</source>
        <translation>Passkey-Name</translation>
    </message>
    <message>
        <source>Passkey Promotion</source>
        <translation>Passkey-Empfehlung</translation>
    </message>
    <message>
        <source>Passkeys</source>
        <translation>Passkeys</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Password requirements: all 5 requirements met</source>
        <translation>Passwortanforderungen: alle 5 Anforderungen erfüllt</translation>
    </message>
    <message>
        <source>Password Reset!</source>
        <translation>Passwort zurückgesetzt!</translation>
    </message>
    <message>
        <source>Password strength: Fair or better</source>
        <translation>Passwortstärke: mindestens „Mittel“</translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation>Passwörter stimmen nicht überein</translation>
    </message>
    <message>
        <source>Passwords match</source>
        <translation>Passwörter stimmen überein</translation>
    </message>
    <message>
        <source>Passwords must match</source>
        <translation>Passwörter müssen übereinstimmen</translation>
    </message>
    <message>
        <source>Paste the reset token from your email</source>
        <translation>Füge den Reset-Token aus deiner E-Mail ein</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausieren</translation>
    </message>
    <message>
        <source>Pause live updates</source>
        <translation>Live-Aktualisierung pausieren</translation>
    </message>
    <message>
        <source>Pause protection</source>
        <translation>Schutz pausieren</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source>Pausing protection</source>
        <translation>Schutz wird pausiert</translation>
    </message>
    <message>
        <source>Pausing...</source>
        <translation>Wird pausiert …</translation>
    </message>
    <message>
        <source>Pending</source>
        <translation>Ausstehend</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>PIN changed successfully!</source>
        <translation>PIN erfolgreich geändert!</translation>
    </message>
    <message>
        <source>PIN must be 4-8 digits</source>
        <translation>Die PIN muss 4–8 Ziffern haben</translation>
    </message>
    <message>
        <source>PINs don't match</source>
        <translation>PINs stimmen nicht überein</translation>
    </message>
    <message>
        <source>PINs match</source>
        <translation>PINs stimmen überein</translation>
    </message>
    <message>
        <source>Piracy</source>
        <translation>Piraterie</translation>
    </message>
    <message>
        <source>Please approve the Content Filter Extension in the authentication dialog.</source>
        <translation>Bitte genehmige die Inhaltsfilter-Erweiterung im Authentifizierungsdialog.</translation>
    </message>
    <message>
        <source>Please approve the DNS Proxy Extension in the authentication dialog.</source>
        <translation>Bitte genehmige die DNS-Proxy-Erweiterung im Authentifizierungsdialog.</translation>
    </message>
    <message>
        <source>Please choose a data region to continue.</source>
        <translation>Bitte wähle eine Datenregion, um fortzufahren.</translation>
    </message>
    <message>
        <source>Please choose a valid data region.</source>
        <translation>Bitte wähle eine gültige Datenregion.</translation>
    </message>
    <message>
        <source>Please enable the Content Filter in the authentication dialog.</source>
        <translation>Bitte aktiviere den Inhaltsfilter im Authentifizierungsdialog.</translation>
    </message>
    <message>
        <source>Please enter a valid email address</source>
        <translation>Bitte gib eine gültige E-Mail-Adresse ein</translation>
    </message>
    <message>
        <source>Please select a data region</source>
        <translation>Bitte wähle eine Datenregion</translation>
    </message>
    <message>
        <source>Please sign in to manage devices.</source>
        <translation>Bitte melde dich an, um Geräte zu verwalten.</translation>
    </message>
    <message>
        <source>Pop-up Ads</source>
        <translation>Pop-up-Werbung</translation>
    </message>
    <message>
        <source>Powers embedded LinkedIn content and Sign in with LinkedIn, and tracks it.</source>
        <translation>Ermöglicht eingebettete LinkedIn-Inhalte und „Mit LinkedIn anmelden“ und verfolgt beides.</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Vorbereitung</translation>
    </message>
    <message>
        <source>Present</source>
        <translation>Vorhanden</translation>
    </message>
    <message>
        <source>Pressed</source>
        <translation>Gedrückt</translation>
    </message>
    <message>
        <source>Prevent DNS filter bypasses</source>
        <translation>Umgehung des DNS-Filters verhindern</translation>
    </message>
    <message>
        <source>Primary</source>
        <translation>Primär</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>Datenschutzerklärung</translation>
    </message>
    <message>
        <source>Pro</source>
        <translation>Pro</translation>
    </message>
    <message>
        <source>Pro Protection</source>
        <translation>Pro-Schutz</translation>
    </message>
    <message>
        <source>Pro++</source>
        <translation>Pro++</translation>
    </message>
    <message>
        <source>Pro++ Protection</source>
        <translation>Pro++-Schutz</translation>
    </message>
    <message>
        <source>Process %1</source>
        <translation>Prozess %1</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Wird verarbeitet …</translation>
    </message>
    <message>
        <source>Product Updates</source>
        <translation>Produktneuigkeiten</translation>
    </message>
    <message>
        <source>Protect settings with a PIN</source>
        <translation>Einstellungen mit einer PIN schützen</translation>
    </message>
    <message>
        <source>Protected</source>
        <translation>Geschützt</translation>
    </message>
    <message>
        <source>Protected names are always allowed</source>
        <translation>Geschützte Namen sind immer erlaubt</translation>
    </message>
    <message>
        <source>Protected Settings</source>
        <translation>Geschützte Einstellungen</translation>
    </message>
    <message>
        <source>Protecting you from %@ domains.</source>
        <translation>Schützt dich vor %@ Domains.</translation>
    </message>
    <message>
        <source>Protection</source>
        <translation>Schutz</translation>
    </message>
    <message>
        <source>Protection Active</source>
        <translation>Schutz aktiv</translation>
    </message>
    <message>
        <source>Protection Changes</source>
        <translation>Schutzänderungen</translation>
    </message>
    <message>
        <source>Protection Enabled</source>
        <translation>Schutz aktiviert</translation>
    </message>
    <message>
        <source>Protection is enabled. Click to pause.</source>
        <translation>Der Schutz ist aktiviert. Klicke zum Pausieren.</translation>
    </message>
    <message>
        <source>Protection is not working now, and quitting leaves it so. Open Ferrow again to repair it.</source>
        <translation>Der Schutz funktioniert gerade nicht, und Beenden ändert daran nichts. Öffne Ferrow wieder, um ihn zu reparieren.</translation>
    </message>
    <message>
        <source>Protection is paused until the set-up is complete. Click to set up.</source>
        <translation>Der Schutz ist pausiert, bis die Einrichtung abgeschlossen ist. Klicke zum Einrichten.</translation>
    </message>
    <message>
        <source>Protection is paused. Click to resume.</source>
        <translation>Der Schutz ist pausiert. Klicke zum Fortsetzen.</translation>
    </message>
    <message>
        <source>Protection Level</source>
        <translation>Schutzstufe</translation>
    </message>
    <message>
        <source>Protection Locked</source>
        <translation>Schutz gesperrt</translation>
    </message>
    <message>
        <source>Protection Not Changed</source>
        <translation>Schutz nicht geändert</translation>
    </message>
    <message>
        <source>Protection Paused</source>
        <translation>Schutz pausiert</translation>
    </message>
    <message>
        <source>Protection paused. Your DNS queries are no longer filtered.</source>
        <translation>Schutz pausiert. Deine DNS-Anfragen werden nicht mehr gefiltert.</translation>
    </message>
    <message>
        <source>Protection Starting</source>
        <translation>Schutz wird gestartet</translation>
    </message>
    <message>
        <source>Protection starting</source>
        <translation>Schutz wird gestartet</translation>
    </message>
    <message>
        <source>Protection starts once Ferrow's set-up is complete.</source>
        <translation>Der Schutz beginnt, sobald die Einrichtung von Ferrow abgeschlossen ist.</translation>
    </message>
    <message>
        <source>Protection starts when the first blocklist download completes.</source>
        <translation>Der Schutz beginnt, sobald der erste Download der Sperrliste abgeschlossen ist.</translation>
    </message>
    <message>
        <source>Protection Statistics</source>
        <translation>Schutzstatistik</translation>
    </message>
    <message>
        <source>Protection stays on: the DNS proxy and the content filter keep running as system services.</source>
        <translation>Der Schutz bleibt aktiv: Der DNS-Proxy und der Inhaltsfilter laufen als Systemdienste weiter.</translation>
    </message>
    <message>
        <source>Protection stays paused: quitting does not switch it back on. Open Ferrow again to enable it.</source>
        <translation>Der Schutz bleibt pausiert: Beenden schaltet ihn nicht wieder ein. Öffne Ferrow wieder, um ihn zu aktivieren.</translation>
    </message>
    <message>
        <source>Protection toggle is locked by parental controls.</source>
        <translation>Der Schutzschalter ist durch die Kindersicherung gesperrt.</translation>
    </message>
    <message>
        <source>Protection Unavailable</source>
        <translation>Schutz nicht verfügbar</translation>
    </message>
    <message>
        <source>Protection unavailable. Open Ferrow to set up.</source>
        <translation>Schutz nicht verfügbar. Öffne Ferrow, um ihn einzurichten.</translation>
    </message>
    <message>
        <source>Protection Updated</source>
        <translation>Schutz aktualisiert</translation>
    </message>
    <message>
        <source>Protects you from malware and phishing</source>
        <translation>Schützt dich vor Malware und Phishing</translation>
    </message>
    <message>
        <source>Queries will appear when protection is active</source>
        <translation>Anfragen erscheinen, sobald der Schutz aktiv ist</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Quit Disabled (Always-On Mode)</source>
        <translation>Beenden deaktiviert (Dauerbetrieb)</translation>
    </message>
    <message>
        <source>Quit Ferrow</source>
        <translation>Ferrow beenden</translation>
    </message>
    <message>
        <source>Quit Ferrow?</source>
        <translation>Ferrow beenden?</translation>
    </message>
    <message>
        <source>Quit Locked (Parental Controls)</source>
        <translation>Beenden gesperrt (Kindersicherung)</translation>
    </message>
    <message>
        <source>Quit Protection</source>
        <translation>Beenden bestätigen</translation>
    </message>
    <message>
        <source>Quitting switches protection back on: a trusted Wi-Fi network pauses it only while Ferrow runs.</source>
        <translation>Beim Beenden wird der Schutz wieder eingeschaltet: Ein vertrauenswürdiges WLAN pausiert ihn nur, solange Ferrow läuft.</translation>
    </message>
    <message>
        <source>Re-enter new PIN</source>
        <translation>Neue PIN erneut eingeben</translation>
    </message>
    <message>
        <source>Re-enter PIN</source>
        <translation>PIN erneut eingeben</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Ready to install</source>
        <translation>Bereit zur Installation</translation>
    </message>
    <message>
        <source>Ready to verify</source>
        <translation>Bereit zur Bestätigung</translation>
    </message>
    <message>
        <source>Receive emails about new features and improvements</source>
        <translation>E-Mails über neue Funktionen und Verbesserungen erhalten</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Empfangen</translation>
    </message>
    <message>
        <source>Recommended</source>
        <translation>Empfohlen</translation>
    </message>
    <message>
        <source>Recommended option</source>
        <translation>Empfohlene Option</translation>
    </message>
    <message>
        <source>Reconnecting to Your Account</source>
        <translation>Verbindung zum Konto wird wiederhergestellt</translation>
    </message>
    <message>
        <source>Refresh blocklist now</source>
        <translation>Sperrliste jetzt aktualisieren</translation>
    </message>
    <message>
        <source>Refresh status</source>
        <translation>Status aktualisieren</translation>
    </message>
    <message>
        <source>Refresh Token</source>
        <translation>Refresh-Token</translation>
    </message>
    <message>
        <source>Refreshed successfully</source>
        <translation>Erfolgreich aktualisiert</translation>
    </message>
    <message>
        <source>Refreshed — expires %1</source>
        <translation>Aktualisiert – läuft ab: %1</translation>
    </message>
    <message>
        <source>refreshToken, pendingRefreshToken from the keyring</source>
        <translation>refreshToken, pendingRefreshToken aus dem Schlüsselbund</translation>
    </message>
    <message>
        <source>Registered Passkeys</source>
        <translation>Registrierte Passkeys</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>Später erinnern</translation>
    </message>
    <message>
        <source>Remove Device</source>
        <translation>Gerät entfernen</translation>
    </message>
    <message>
        <source>Remove Device?</source>
        <translation>Gerät entfernen?</translation>
    </message>
    <message>
        <source>Remove Domain</source>
        <translation>Domain entfernen</translation>
    </message>
    <message>
        <source>Remove Network</source>
        <translation>Netzwerk entfernen</translation>
    </message>
    <message>
        <source>Remove This Device?</source>
        <translation>Dieses Gerät entfernen?</translation>
    </message>
    <message>
        <source>Removing...</source>
        <translation>Wird entfernt …</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>Rename Device</source>
        <translation>Gerät umbenennen</translation>
    </message>
    <message>
        <source>Rename Passkey</source>
        <translation>Passkey umbenennen</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>Reparieren</translation>
    </message>
    <message>
        <source>Repair protection</source>
        <translation>Schutz reparieren</translation>
    </message>
    <message>
        <source>Repair Setup</source>
        <translation>Einrichtung reparieren</translation>
    </message>
    <message>
        <source>Request password reset email</source>
        <translation>E-Mail zum Zurücksetzen des Passworts anfordern</translation>
    </message>
    <message>
        <source>Requirements</source>
        <translation>Anforderungen</translation>
    </message>
    <message>
        <source>Resend in %llds</source>
        <translation>Erneut senden in %lld s</translation>
    </message>
    <message>
        <source>Resend Verification Email</source>
        <translation>Bestätigungs-E-Mail erneut senden</translation>
    </message>
    <message>
        <source>Reset &amp; Go to Home</source>
        <translation>Zurücksetzen &amp; zum Start</translation>
    </message>
    <message>
        <source>Reset Passkey Promotion</source>
        <translation>Passkey-Empfehlung zurücksetzen</translation>
    </message>
    <message>
        <source>Reset Password</source>
        <translation>Passwort zurücksetzen</translation>
    </message>
    <message>
        <source>Reset the onboarding tour and contextual tips to replay the full first-time user experience.</source>
        <translation>Setzt die Einführungstour und die Kontexttipps zurück, damit du den kompletten ersten Start erneut durchlaufen kannst.</translation>
    </message>
    <message>
        <source>Reset the passkey setup promotion state to re-show the post-registration prompt and signed-in nag banner.</source>
        <translation>Setzt den Status der Passkey-Empfehlung zurück, damit die Aufforderung nach der Registrierung und das Erinnerungsbanner für angemeldete Nutzer wieder erscheinen.</translation>
    </message>
    <message>
        <source>Reset Token</source>
        <translation>Reset-Token</translation>
    </message>
    <message>
        <source>Resetting...</source>
        <translation>Wird zurückgesetzt …</translation>
    </message>
    <message>
        <source>Resource not found.</source>
        <translation>Ressource nicht gefunden.</translation>
    </message>
    <message>
        <source>Restoring session</source>
        <translation>Sitzung wird wiederhergestellt</translation>
    </message>
    <message>
        <source>Restricted</source>
        <translation>Eingeschränkt</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Resume live updates</source>
        <translation>Live-Aktualisierung fortsetzen</translation>
    </message>
    <message>
        <source>Resume Protection</source>
        <translation>Schutz fortsetzen</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Retry Now</source>
        <translation>Jetzt wiederholen</translation>
    </message>
    <message>
        <source>Roku Tracking</source>
        <translation>Roku-Tracking</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Läuft</translation>
    </message>
    <message>
        <source>Samsung Tracking</source>
        <translation>Samsung-Tracking</translation>
    </message>
    <message>
        <source>Save Changes</source>
        <translation>Änderungen speichern</translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation>Wird gespeichert …</translation>
    </message>
    <message>
        <source>Scanning for nearby Wi-Fi networks…</source>
        <translation>Suche nach WLANs in der Nähe …</translation>
    </message>
    <message>
        <source>Search domains...</source>
        <translation>Domains durchsuchen …</translation>
    </message>
    <message>
        <source>Searching the query log…</source>
        <translation>Anfrageprotokoll wird durchsucht …</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Suche läuft …</translation>
    </message>
    <message>
        <source>Secondary</source>
        <translation>Sekundär</translation>
    </message>
    <message>
        <source>Secondary text</source>
        <translation>Sekundärer Text</translation>
    </message>
    <message>
        <source>Secure your account</source>
        <translation>Sichere dein Konto</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message>
        <source>Security Threats</source>
        <translation>Sicherheitsbedrohungen</translation>
    </message>
    <message>
        <source>See how many threats Ferrow has blocked today. Click for detailed statistics.</source>
        <translation>Sieh, wie viele Bedrohungen Ferrow heute gesperrt hat. Klicke für detaillierte Statistiken.</translation>
    </message>
    <message>
        <source>Select a data region</source>
        <translation>Datenregion auswählen</translation>
    </message>
    <message>
        <source>Select a region...</source>
        <translation>Region auswählen …</translation>
    </message>
    <message>
        <source>Send Reset Link</source>
        <translation>Link zum Zurücksetzen senden</translation>
    </message>
    <message>
        <source>Sending...</source>
        <translation>Wird gesendet …</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Gesendet</translation>
    </message>
    <message>
        <source>Server temporarily unavailable</source>
        <translation>Server vorübergehend nicht verfügbar</translation>
    </message>
    <message>
        <source>Session expired. Please sign in again.</source>
        <translation>Sitzung abgelaufen. Bitte melde dich erneut an.</translation>
    </message>
    <message>
        <source>Session refresh pending</source>
        <translation>Sitzungsaktualisierung ausstehend</translation>
    </message>
    <message>
        <source>Session restore pending</source>
        <translation>Sitzungswiederherstellung ausstehend</translation>
    </message>
    <message>
        <source>Session State</source>
        <translation>Sitzungsstatus</translation>
    </message>
    <message>
        <source>Set Up</source>
        <translation>Einrichten</translation>
    </message>
    <message>
        <source>Set Up Passkey</source>
        <translation>Passkey einrichten</translation>
    </message>
    <message>
        <source>Set Up PIN</source>
        <translation>PIN einrichten</translation>
    </message>
    <message>
        <source>Set up protection</source>
        <translation>Schutz einrichten</translation>
    </message>
    <message>
        <source>Set Up Protection…</source>
        <translation>Schutz einrichten …</translation>
    </message>
    <message>
        <source>Setting Up...</source>
        <translation>Wird eingerichtet …</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Settings are locked. Click to unlock with your PIN.</source>
        <translation>Die Einstellungen sind gesperrt. Klicke, um sie mit deiner PIN zu entsperren.</translation>
    </message>
    <message>
        <source>Settings are locked. Unlock parental controls to make changes.</source>
        <translation>Die Einstellungen sind gesperrt. Entsperre die Kindersicherung, um Änderungen vorzunehmen.</translation>
    </message>
    <message>
        <source>Settings are protected with a PIN</source>
        <translation>Die Einstellungen sind mit einer PIN geschützt</translation>
    </message>
    <message>
        <source>Settings Locked</source>
        <translation>Einstellungen gesperrt</translation>
    </message>
    <message>
        <source>Settings locked</source>
        <translation>Einstellungen gesperrt</translation>
    </message>
    <message>
        <source>Settings PIN</source>
        <translation>Einstellungs-PIN</translation>
    </message>
    <message>
        <source>Settings Unlocked</source>
        <translation>Einstellungen entsperrt</translation>
    </message>
    <message>
        <source>Settings unlocked</source>
        <translation>Einstellungen entsperrt</translation>
    </message>
    <message>
        <source>Show addresses (%1)</source>
        <translation>Adressen anzeigen (%1)</translation>
    </message>
    <message>
        <source>Show All Queries</source>
        <translation>Alle Anfragen anzeigen</translation>
    </message>
    <message>
        <source>Show Categories and Logs in the sidebar</source>
        <translation>Kategorien und Protokolle in der Seitenleiste anzeigen</translation>
    </message>
    <message>
        <source>Showing %d of %d entries</source>
        <translation>%d von %d Einträgen angezeigt</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Sign in faster with a passkey</source>
        <translation>Mit einem Passkey schneller anmelden</translation>
    </message>
    <message>
        <source>Sign in securely with a passkey. Passkeys are kept in this computer's keyring.</source>
        <translation>Melde dich sicher mit einem Passkey an. Passkeys werden im Schlüsselbund dieses Computers gespeichert.</translation>
    </message>
    <message>
        <source>Sign In to Ferrow</source>
        <translation>Bei Ferrow anmelden</translation>
    </message>
    <message>
        <source>Sign in to your account</source>
        <translation>Melde dich bei deinem Konto an</translation>
    </message>
    <message>
        <source>Sign in with a passkey on this computer</source>
        <translation>Auf diesem Computer mit einem Passkey anmelden</translation>
    </message>
    <message>
        <source>Sign In with Email</source>
        <translation>Mit E-Mail anmelden</translation>
    </message>
    <message>
        <source>Sign in with one confirmation</source>
        <translation>Anmeldung mit nur einer Bestätigung</translation>
    </message>
    <message>
        <source>Sign In with Passkey</source>
        <translation>Mit Passkey anmelden</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Angemeldet als %1</translation>
    </message>
    <message>
        <source>Signing In...</source>
        <translation>Anmeldung läuft …</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>Skip for now</source>
        <translation>Vorerst überspringen</translation>
    </message>
    <message>
        <source>Snapchat</source>
        <translation>Snapchat</translation>
    </message>
    <message>
        <source>Social Media</source>
        <translation>Soziale Medien</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>Softwareupdate</translation>
    </message>
    <message>
        <source>Some components need attention. Repair Setup</source>
        <translation>Einige Komponenten brauchen Aufmerksamkeit. Einrichtung reparieren</translation>
    </message>
    <message>
        <source>Something went wrong. Please try again.</source>
        <translation>Etwas ist schiefgelaufen. Bitte versuche es erneut.</translation>
    </message>
    <message>
        <source>Standard blocking - good balance of protection</source>
        <translation>Standardsperre – ausgewogener Schutz</translation>
    </message>
    <message>
        <source>Standard Categories</source>
        <translation>Standardkategorien</translation>
    </message>
    <message>
        <source>Standard threat protection - balanced coverage</source>
        <translation>Standard-Bedrohungsschutz – ausgewogene Abdeckung</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Standby</translation>
    </message>
    <message>
        <source>Start Ferrow automatically when you log in</source>
        <translation>Ferrow beim Anmelden automatisch starten</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Startet</translation>
    </message>
    <message>
        <source>Startup</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>States</source>
        <translation>Zustände</translation>
    </message>
    <message>
        <source>Statistics Need Group Membership</source>
        <translation>Statistiken erfordern eine Gruppenmitgliedschaft</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Step %d of %d</source>
        <translation>Schritt %d von %d</translation>
    </message>
    <message>
        <source>Step 2 of 3</source>
        <translation>Schritt 2 von 3</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Wird gestoppt</translation>
    </message>
    <message>
        <source>Strong</source>
        <translation>Stark</translation>
    </message>
    <message>
        <source>Stronger Protection</source>
        <translation>Stärkerer Schutz</translation>
    </message>
    <message>
        <source>Suspicious Domains</source>
        <translation>Verdächtige Domains</translation>
    </message>
    <message>
        <source>System Default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>System Services</source>
        <translation>Systemdienste</translation>
    </message>
    <message>
        <source>System-wide logging verbosity</source>
        <translation>Systemweiter Detailgrad der Protokollierung</translation>
    </message>
    <message>
        <source>Terms of Service</source>
        <translation>Nutzungsbedingungen</translation>
    </message>
    <message>
        <source>Tertiary text</source>
        <translation>Tertiärer Text</translation>
    </message>
    <message>
        <source>The administrator's approval was not given.</source>
        <translation>Die Zustimmung des Administrators wurde nicht erteilt.</translation>
    </message>
    <message>
        <source>The blocklist could not be saved.</source>
        <translation>Die Sperrliste konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>The blocklist download failed. Ferrow keeps retrying.</source>
        <translation>Der Download der Sperrliste ist fehlgeschlagen. Ferrow versucht es weiter.</translation>
    </message>
    <message>
        <source>The blocklist manager went away</source>
        <translation>Der Sperrlisten-Manager ist nicht mehr verfügbar</translation>
    </message>
    <message>
        <source>The compiled DNS blocklist distributed with this application is licensed under GPL-3.0. Its corresponding source code, the v4tool compiler, is available at ferrow.app/source/v4tool.</source>
        <translation>Die mit dieser Anwendung verbreitete kompilierte DNS-Sperrliste steht unter der GPL-3.0. Ihr korrespondierender Quelltext, der Compiler v4tool, ist unter ferrow.app/source/v4tool erhältlich.</translation>
    </message>
    <message>
        <source>The content filter could not be enabled</source>
        <translation>Der Inhaltsfilter konnte nicht aktiviert werden</translation>
    </message>
    <message>
        <source>The Content Filter Extension could not be enabled</source>
        <translation>Die Inhaltsfilter-Erweiterung konnte nicht aktiviert werden</translation>
    </message>
    <message>
        <source>The daemon cannot be reached</source>
        <translation>Der Hintergrunddienst ist nicht erreichbar</translation>
    </message>
    <message>
        <source>The disk is full.</source>
        <translation>Das Laufwerk ist voll.</translation>
    </message>
    <message>
        <source>The disk is read-only.</source>
        <translation>Das Laufwerk ist schreibgeschützt.</translation>
    </message>
    <message>
        <source>The DNS proxy did not start.</source>
        <translation>Der DNS-Proxy ist nicht gestartet.</translation>
    </message>
    <message>
        <source>The DNS Proxy Extension could not be enabled</source>
        <translation>Die DNS-Proxy-Erweiterung konnte nicht aktiviert werden</translation>
    </message>
    <message>
        <source>The DNS Proxy Extension intercepts and filters DNS requests to block ads and trackers.</source>
        <translation>Die DNS-Proxy-Erweiterung fängt DNS-Anfragen ab und filtert sie, um Werbung und Tracker zu sperren.</translation>
    </message>
    <message>
        <source>The DNS proxy is not answering</source>
        <translation>Der DNS-Proxy antwortet nicht</translation>
    </message>
    <message>
        <source>The DNS proxy is not answering. Repair it in Settings.</source>
        <translation>Der DNS-Proxy antwortet nicht. Reparieren Sie ihn in den Einstellungen.</translation>
    </message>
    <message>
        <source>The DNS proxy is not installed</source>
        <translation>Der DNS-Proxy ist nicht installiert</translation>
    </message>
    <message>
        <source>The DNS proxy is not installed. Repair it in Settings.</source>
        <translation>Der DNS-Proxy ist nicht installiert. Reparieren Sie ihn in den Einstellungen.</translation>
    </message>
    <message>
        <source>The DNS proxy is not running</source>
        <translation>Der DNS-Proxy läuft nicht</translation>
    </message>
    <message>
        <source>The DNS proxy is not running. Repair it in Settings.</source>
        <translation>Der DNS-Proxy läuft nicht. Reparieren Sie ihn in den Einstellungen.</translation>
    </message>
    <message>
        <source>The DNS proxy is starting.</source>
        <translation>Der DNS-Proxy startet.</translation>
    </message>
    <message>
        <source>The DNS proxy waits for an administrator's approval.</source>
        <translation>Der DNS-Proxy wartet auf die Zustimmung eines Administrators.</translation>
    </message>
    <message>
        <source>The domain name is longer than 253 characters</source>
        <translation>Der Domainname ist länger als 253 Zeichen</translation>
    </message>
    <message>
        <source>The download server answered with an error.</source>
        <translation>Der Download-Server hat mit einem Fehler geantwortet.</translation>
    </message>
    <message>
        <source>The download server could not be reached.</source>
        <translation>Der Download-Server war nicht erreichbar.</translation>
    </message>
    <message>
        <source>The downloaded blocklist was damaged.</source>
        <translation>Die heruntergeladene Sperrliste war beschädigt.</translation>
    </message>
    <message>
        <source>The extension approval timed out. Please try again and click "Authenticate" instead of "Cancel".</source>
        <translation>Die Genehmigung der Erweiterung hat zu lange gedauert. Versuche es erneut und klicke auf „Authentifizieren“ statt auf „Abbrechen“.</translation>
    </message>
    <message>
        <source>The extension could not be enabled. Please try again and click "Authenticate" instead of "Cancel".</source>
        <translation>Die Erweiterung konnte nicht aktiviert werden. Versuche es erneut und klicke auf „Authentifizieren“ statt auf „Abbrechen“.</translation>
    </message>
    <message>
        <source>The file could not be removed.</source>
        <translation>Die Datei konnte nicht entfernt werden.</translation>
    </message>
    <message>
        <source>The file could not be written.</source>
        <translation>Die Datei konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>The folder could not be created.</source>
        <translation>Der Ordner konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>The keyring did not store it, so you will be signed out when Ferrow quits.</source>
        <translation>Der Schlüsselbund hat sie nicht gespeichert, daher werden Sie abgemeldet, wenn Ferrow beendet wird.</translation>
    </message>
    <message>
        <source>The keyring that holds your sign-in is locked. Unlock it to reach your account.</source>
        <translation>Der Schlüsselbund mit deiner Anmeldung ist gesperrt. Entsperre ihn, um dein Konto zu erreichen.</translation>
    </message>
    <message>
        <source>The server returned an invalid passkey challenge.</source>
        <translation>Der Server hat eine ungültige Passkey-Challenge zurückgegeben.</translation>
    </message>
    <message>
        <source>The state of the DNS proxy could not be read. Repair it in Settings.</source>
        <translation>Der Zustand des DNS-Proxys konnte nicht gelesen werden. Reparieren Sie ihn in den Einstellungen.</translation>
    </message>
    <message>
        <source>The symbol font of the application's screens, from the Debian package fonts-material-design-icons-iconfont.</source>
        <translation>Die Symbolschrift der Anwendungsoberfläche, aus dem Debian-Paket fonts-material-design-icons-iconfont.</translation>
    </message>
    <message>
        <source>The user's service manager did not answer.</source>
        <translation>Die Dienstverwaltung des Benutzers hat nicht geantwortet.</translation>
    </message>
    <message>
        <source>The user's service manager refused the change.</source>
        <translation>Die Dienstverwaltung des Benutzers hat die Änderung abgelehnt.</translation>
    </message>
    <message>
        <source>The whole preferences.json file (nuclear option)</source>
        <translation>Die gesamte Datei preferences.json (die radikale Option)</translation>
    </message>
    <message>
        <source>These names are on the blocklist because they carry tracking. They also carry features you may want. Turning one on allows it at every ad and tracker level. A category you block, such as Social Media, still blocks it.</source>
        <translation>Diese Namen stehen auf der Sperrliste, weil sie Tracking enthalten. Sie liefern aber auch Funktionen, die du vielleicht nutzen möchtest. Schaltest du einen ein, wird er auf jeder Werbe- und Tracker-Stufe erlaubt. Eine Kategorie, die du sperrst, etwa Soziale Medien, sperrt ihn trotzdem.</translation>
    </message>
    <message>
        <source>This computer</source>
        <translation>Dieser Computer</translation>
    </message>
    <message>
        <source>This computer is no longer on the access point shown. Check the one it is on and confirm again.</source>
        <translation>Dieser Computer ist nicht mehr mit dem angezeigten Zugangspunkt verbunden. Prüfen Sie den aktuellen und bestätigen Sie erneut.</translation>
    </message>
    <message>
        <source>This computer is on access point %1, not confirmed. A hotspot can carry the same name: confirm only your network's own.</source>
        <translation>Dieser Computer ist mit dem Zugangspunkt %1 verbunden, der nicht bestätigt ist. Ein Hotspot kann denselben Namen tragen: Bestätigen Sie nur den Ihres eigenen Netzwerks.</translation>
    </message>
    <message>
        <source>This desktop runs no notification server: Ferrow's notifications are not shown.</source>
        <translation>Auf diesem Desktop läuft kein Benachrichtigungsserver: Ferrows Benachrichtigungen werden nicht angezeigt.</translation>
    </message>
    <message>
        <source>This Device</source>
        <translation>Dieses Gerät</translation>
    </message>
    <message>
        <source>This helps you identify devices in your account</source>
        <translation>So erkennst du deine Geräte in deinem Konto wieder</translation>
    </message>
    <message>
        <source>This helps you identify passkeys in your account</source>
        <translation>So erkennst du deine Passkeys in deinem Konto wieder</translation>
    </message>
    <message>
        <source>This level blocks tracking aggressively, which also breaks features like Instagram and Facebook comments. A short list of those addresses is allowed so they keep working. Review it under Settings › Exceptions.</source>
        <translation>Diese Stufe sperrt Tracking besonders streng, wodurch auch Funktionen wie Kommentare auf Instagram und Facebook ausfallen. Eine kurze Liste dieser Adressen wird erlaubt, damit sie weiter funktionieren. Du findest sie unter Einstellungen › Ausnahmen.</translation>
    </message>
    <message>
        <source>This link has expired. Please request a new one.</source>
        <translation>Dieser Link ist abgelaufen. Bitte fordere einen neuen an.</translation>
    </message>
    <message>
        <source>This network is already trusted</source>
        <translation>Dieses Netzwerk ist bereits vertrauenswürdig</translation>
    </message>
    <message>
        <source>This PIN will be required to change filtering settings. Make sure to remember it!</source>
        <translation>Diese PIN wird benötigt, um Filtereinstellungen zu ändern. Merke sie dir gut!</translation>
    </message>
    <message>
        <source>This step could not be completed</source>
        <translation>Dieser Schritt konnte nicht abgeschlossen werden</translation>
    </message>
    <message>
        <source>This will clear: %1</source>
        <translation>Gelöscht wird: %1</translation>
    </message>
    <message>
        <source>This will disable DNS filtering and remove the DNS proxy and content filter services.</source>
        <translation>Dadurch wird die DNS-Filterung deaktiviert und die Dienste DNS-Proxy und Inhaltsfilter werden entfernt.</translation>
    </message>
    <message>
        <source>This will schedule your account for deletion. After 30 days, all account data will be permanently removed. This action cannot be undone.</source>
        <translation>Dein Konto wird zur Löschung vorgemerkt. Nach 30 Tagen werden alle Kontodaten endgültig entfernt. Dies kann nicht rückgängig gemacht werden.</translation>
    </message>
    <message>
        <source>This window stays open until Ferrow's set-up is complete. To quit Ferrow, choose "Quit Ferrow" in the menu of its tray icon.</source>
        <translation>Dieses Fenster bleibt offen, bis die Einrichtung von Ferrow abgeschlossen ist. Um Ferrow zu beenden, wähle „Ferrow beenden“ im Menü seines Symbols im Infobereich.</translation>
    </message>
    <message>
        <source>This window stays open until Ferrow's set-up is complete. Without a tray icon, closing it asks whether to quit Ferrow.</source>
        <translation>Dieses Fenster bleibt offen, bis die Einrichtung von Ferrow abgeschlossen ist. Ohne Symbol im Infobereich fragt das Schließen, ob Ferrow beendet werden soll.</translation>
    </message>
    <message>
        <source>This window will close automatically...</source>
        <translation>Dieses Fenster schließt sich automatisch …</translation>
    </message>
    <message>
        <source>Threat Intelligence</source>
        <translation>Threat Intelligence</translation>
    </message>
    <message>
        <source>Threats &amp; Malware</source>
        <translation>Bedrohungen &amp; Malware</translation>
    </message>
    <message>
        <source>TI (Medium)</source>
        <translation>TI (Mittel)</translation>
    </message>
    <message>
        <source>TI (Mini)</source>
        <translation>TI (Mini)</translation>
    </message>
    <message>
        <source>TikTok</source>
        <translation>TikTok</translation>
    </message>
    <message>
        <source>TikTok Extended</source>
        <translation>TikTok erweitert</translation>
    </message>
    <message>
        <source>times</source>
        <translation>Mal</translation>
    </message>
    <message>
        <source>To confirm: until it is confirmed on this network, it is not trusted while parental controls are locked.</source>
        <translation>Zu bestätigen: Bis es in diesem Netzwerk bestätigt ist, ist es bei gesperrter Kindersicherung nicht vertrauenswürdig.</translation>
    </message>
    <message>
        <source>To keep apps from being removed, give the child an account without administrator rights.</source>
        <translation>Damit keine Apps entfernt werden können, gib dem Kind ein Benutzerkonto ohne Administratorrechte.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Heute</translation>
    </message>
    <message>
        <source>Toggle DNS filtering on or off. When active, Ferrow blocks threats at the network level.</source>
        <translation>Schalte die DNS-Filterung ein oder aus. Wenn sie aktiv ist, sperrt Ferrow Bedrohungen auf Netzwerkebene.</translation>
    </message>
    <message>
        <source>Toggle to receive product update emails</source>
        <translation>Umschalten, um E-Mails zu Produktneuheiten zu erhalten</translation>
    </message>
    <message>
        <source>Toggles DNS filtering protection on or off</source>
        <translation>Schaltet den Schutz durch DNS-Filterung ein oder aus</translation>
    </message>
    <message>
        <source>Token Refresh</source>
        <translation>Token-Aktualisierung</translation>
    </message>
    <message>
        <source>tomorrow</source>
        <translation>morgen</translation>
    </message>
    <message>
        <source>Too many attempts. Please request a new code.</source>
        <translation>Zu viele Versuche. Bitte fordere einen neuen Code an.</translation>
    </message>
    <message>
        <source>Too many incorrect PIN attempts. Try again in %d seconds.</source>
        <translation>Zu viele falsche PIN-Eingaben. Versuche es in %d Sekunden erneut.</translation>
    </message>
    <message>
        <source>Too many sign-in attempts. Your account is temporarily locked.</source>
        <translation>Zu viele Anmeldeversuche. Dein Konto ist vorübergehend gesperrt.</translation>
    </message>
    <message>
        <source>Top Blocked Domains</source>
        <translation>Meistgesperrte Domains</translation>
    </message>
    <message>
        <source>Total Today</source>
        <translation>Heute gesamt</translation>
    </message>
    <message>
        <source>Track Blocked Threats</source>
        <translation>Gesperrte Bedrohungen verfolgen</translation>
    </message>
    <message>
        <source>Tray Icon</source>
        <translation>Symbol im Infobereich</translation>
    </message>
    <message>
        <source>Trust</source>
        <translation>Vertrauen</translation>
    </message>
    <message>
        <source>Trusted</source>
        <translation>Vertraut</translation>
    </message>
    <message>
        <source>Trusted Network</source>
        <translation>Vertrauenswürdiges Netzwerk</translation>
    </message>
    <message>
        <source>Trusted Networks</source>
        <translation>Vertrauenswürdige Netzwerke</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Try again in</source>
        <translation>Erneut versuchen in</translation>
    </message>
    <message>
        <source>Twitter / X</source>
        <translation>Twitter / X</translation>
    </message>
    <message>
        <source>Ultimate</source>
        <translation>Maximal</translation>
    </message>
    <message>
        <source>Ultimate Protection</source>
        <translation>Maximaler Schutz</translation>
    </message>
    <message>
        <source>Unable to reach server</source>
        <translation>Server nicht erreichbar</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>Nicht verfügbar</translation>
    </message>
    <message>
        <source>Unfiltered</source>
        <translation>Ungefiltert</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Deinstallieren</translation>
    </message>
    <message>
        <source>Uninstall Failed</source>
        <translation>Deinstallation fehlgeschlagen</translation>
    </message>
    <message>
        <source>Uninstall Ferrow...</source>
        <translation>Ferrow deinstallieren …</translation>
    </message>
    <message>
        <source>Uninstall Ferrow?</source>
        <translation>Ferrow deinstallieren?</translation>
    </message>
    <message>
        <source>Uninstall is already in progress</source>
        <translation>Die Deinstallation läuft bereits</translation>
    </message>
    <message>
        <source>Uninstall is not available while Parental Controls are locked</source>
        <translation>Deinstallieren ist nicht möglich, solange die Kindersicherung gesperrt ist</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>Vereinigte Staaten</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>Unknown (initializing)</source>
        <translation>Unbekannt (wird initialisiert)</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Entsperren</translation>
    </message>
    <message>
        <source>Unlock Keyring</source>
        <translation>Schlüsselbund entsperren</translation>
    </message>
    <message>
        <source>Unlock parental controls to change</source>
        <translation>Entsperre die Kindersicherung, um dies zu ändern</translation>
    </message>
    <message>
        <source>Unlock Settings</source>
        <translation>Einstellungen entsperren</translation>
    </message>
    <message>
        <source>Unlock the settings with your PIN, then click Enable to resume protection</source>
        <translation>Entsperre die Einstellungen mit deiner PIN und klicke dann auf „Aktivieren“, um den Schutz fortzusetzen</translation>
    </message>
    <message>
        <source>Unlocked</source>
        <translation>Entsperrt</translation>
    </message>
    <message>
        <source>Unsafe Search</source>
        <translation>Unsichere Suche</translation>
    </message>
    <message>
        <source>Until you open Ferrow again, it shows no notifications, and trusted Wi-Fi networks do not pause filtering.</source>
        <translation>Bis du Ferrow wieder öffnest, zeigt es keine Benachrichtigungen, und vertrauenswürdige WLANs pausieren die Filterung nicht.</translation>
    </message>
    <message>
        <source>Until you open Ferrow again, it shows no tray icon or notifications, and trusted Wi-Fi networks do not pause filtering.</source>
        <translation>Bis du Ferrow wieder öffnest, zeigt es kein Symbol im Infobereich und keine Benachrichtigungen, und vertrauenswürdige WLANs pausieren die Filterung nicht.</translation>
    </message>
    <message>
        <source>Unverified</source>
        <translation>Nicht bestätigt</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Aktuell</translation>
    </message>
    <message>
        <source>Update available, version %1, ready to install</source>
        <translation>Update verfügbar, Version %1, bereit zur Installation</translation>
    </message>
    <message>
        <source>Update Available: v%1</source>
        <translation>Update verfügbar: v%1</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>Update fehlgeschlagen</translation>
    </message>
    <message>
        <source>Updated %@</source>
        <translation>Aktualisiert %@</translation>
    </message>
    <message>
        <source>Updated %@ ago</source>
        <translation>Vor %@ aktualisiert</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Updates</translation>
    </message>
    <message>
        <source>Updating blocklist… %d%%</source>
        <translation>Sperrliste wird aktualisiert … %d %%</translation>
    </message>
    <message>
        <source>URL Shorteners</source>
        <translation>URL-Kürzer</translation>
    </message>
    <message>
        <source>Use a standard user account</source>
        <translation>Standardbenutzerkonto verwenden</translation>
    </message>
    <message>
        <source>Use default rules</source>
        <translation>Standardregeln verwenden</translation>
    </message>
    <message>
        <source>Used by other sites to sign you in, and by Meta to track you across them.</source>
        <translation>Andere Websites melden dich damit an, und Meta verfolgt dich damit über diese Websites hinweg.</translation>
    </message>
    <message>
        <source>Uses a passkey stored on this computer</source>
        <translation>Verwendet einen auf diesem Computer gespeicherten Passkey</translation>
    </message>
    <message>
        <source>Uses your global protection settings</source>
        <translation>Verwendet deine globalen Schutzeinstellungen</translation>
    </message>
    <message>
        <source>Using cached data - reconnecting in background</source>
        <translation>Daten aus dem Zwischenspeicher – Verbindung wird im Hintergrund wiederhergestellt</translation>
    </message>
    <message>
        <source>V3 (fallback)</source>
        <translation>V3 (Ausweichlösung)</translation>
    </message>
    <message>
        <source>V3 (legacy)</source>
        <translation>V3 (veraltet)</translation>
    </message>
    <message>
        <source>V4 (default)</source>
        <translation>V4 (Standard)</translation>
    </message>
    <message>
        <source>V4 build</source>
        <translation>V4-Build</translation>
    </message>
    <message>
        <source>V4 only</source>
        <translation>Nur V4</translation>
    </message>
    <message>
        <source>V4 published</source>
        <translation>V4 veröffentlicht</translation>
    </message>
    <message>
        <source>Valid email address</source>
        <translation>Gültige E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Verbose</source>
        <translation>Ausführlich</translation>
    </message>
    <message>
        <source>Verification email sent!</source>
        <translation>Bestätigungs-E-Mail gesendet!</translation>
    </message>
    <message>
        <source>Verified</source>
        <translation>Bestätigt</translation>
    </message>
    <message>
        <source>verified</source>
        <translation>bestätigt</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>Verify Email</source>
        <translation>E-Mail bestätigen</translation>
    </message>
    <message>
        <source>Verify your email to access all features</source>
        <translation>Bestätige deine E-Mail-Adresse, um alle Funktionen zu nutzen</translation>
    </message>
    <message>
        <source>Verifying...</source>
        <translation>Wird bestätigt …</translation>
    </message>
    <message>
        <source>Version %1 is ready to install.</source>
        <translation>Version %1 ist bereit zur Installation.</translation>
    </message>
    <message>
        <source>Version %@</source>
        <translation>Version %@</translation>
    </message>
    <message>
        <source>Version %@ (%@)</source>
        <translation>Version %@ (%@)</translation>
    </message>
    <message>
        <source>View and manage protected devices</source>
        <translation>Geschützte Geräte ansehen und verwalten</translation>
    </message>
    <message>
        <source>View detailed blocking analytics, including per-category breakdowns.</source>
        <translation>Sieh dir detaillierte Sperrstatistiken an, auch nach Kategorien aufgeschlüsselt.</translation>
    </message>
    <message>
        <source>View details</source>
        <translation>Details anzeigen</translation>
    </message>
    <message>
        <source>Waiting for changes...</source>
        <translation>Warte auf Änderungen …</translation>
    </message>
    <message>
        <source>Waiting for internet</source>
        <translation>Warte auf Internetverbindung</translation>
    </message>
    <message>
        <source>Waiting for internet to download the blocklist.</source>
        <translation>Warte auf eine Internetverbindung, um die Sperrliste zu laden.</translation>
    </message>
    <message>
        <source>Waiting for keyring access</source>
        <translation>Warte auf Zugriff auf den Schlüsselbund</translation>
    </message>
    <message>
        <source>Waiting for Network…</source>
        <translation>Warte auf Netzwerk …</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Warnings and errors only.</source>
        <translation>Nur Warnungen und Fehler.</translation>
    </message>
    <message>
        <source>We couldn't verify this request. Please try again — if it keeps happening, contact support.</source>
        <translation>Wir konnten diese Anfrage nicht überprüfen. Bitte versuche es erneut – wenn das weiterhin passiert, wende dich an den Support.</translation>
    </message>
    <message>
        <source>We'll only send occasional updates. You can change this anytime in Settings.</source>
        <translation>Wir schicken nur gelegentlich Neuigkeiten. Du kannst das jederzeit in den Einstellungen ändern.</translation>
    </message>
    <message>
        <source>We're restoring your session. This may take a moment if the network is unavailable.</source>
        <translation>Wir stellen deine Sitzung wieder her. Das kann einen Moment dauern, wenn das Netzwerk nicht verfügbar ist.</translation>
    </message>
    <message>
        <source>We've sent a password reset link to %@. Follow the instructions to reset your password.</source>
        <translation>Wir haben einen Link zum Zurücksetzen des Passworts an %@ gesendet. Folge den Anweisungen, um dein Passwort zurückzusetzen.</translation>
    </message>
    <message>
        <source>We've sent a verification code to</source>
        <translation>Wir haben einen Bestätigungscode gesendet an:</translation>
    </message>
    <message>
        <source>Weak</source>
        <translation>Schwach</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>Websites visited</source>
        <translation>Besuchte Websites</translation>
    </message>
    <message>
        <source>WebSocket is not connected</source>
        <translation>WebSocket ist nicht verbunden</translation>
    </message>
    <message>
        <source>Welcome back to Ferrow</source>
        <translation>Willkommen zurück bei Ferrow</translation>
    </message>
    <message>
        <source>Welcome Back!</source>
        <translation>Willkommen zurück!</translation>
    </message>
    <message>
        <source>Welcome to Ferrow. Check your email to verify your account.</source>
        <translation>Willkommen bei Ferrow. Prüfe deine E-Mails, um dein Konto zu bestätigen.</translation>
    </message>
    <message>
        <source>What it does:</source>
        <translation>Was sie tut:</translation>
    </message>
    <message>
        <source>What Was Blocked</source>
        <translation>Was gesperrt wurde</translation>
    </message>
    <message>
        <source>What would you like to keep?</source>
        <translation>Was möchtest du behalten?</translation>
    </message>
    <message>
        <source>WhatsApp's API endpoint, which also reports usage to Meta.</source>
        <translation>Der API-Endpunkt von WhatsApp, der auch die Nutzung an Meta meldet.</translation>
    </message>
    <message>
        <source>When connected to a trusted network, Ferrow pauses DNS filtering and content blocking.</source>
        <translation>In einem vertrauenswürdigen Netzwerk pausiert Ferrow die DNS-Filterung und die Inhaltssperre.</translation>
    </message>
    <message>
        <source>While parental controls are locked, a trusted network counts only on the access points confirmed with the PIN.</source>
        <translation>Solange die Kindersicherung gesperrt ist, gilt ein vertrauenswürdiges Netzwerk nur an den Zugangspunkten, die mit der PIN bestätigt wurden.</translation>
    </message>
    <message>
        <source>Whitelist</source>
        <translation>Zulassungsliste</translation>
    </message>
    <message>
        <source>Wi-Fi BSSID</source>
        <translation>Wi-Fi BSSID</translation>
    </message>
    <message>
        <source>Wi-Fi network detection is disabled. To use trusted networks, enable location access for Ferrow in System Settings.</source>
        <translation>Die WLAN-Erkennung ist deaktiviert. Um vertrauenswürdige Netzwerke zu nutzen, erlaube Ferrow in den Systemeinstellungen den Standortzugriff.</translation>
    </message>
    <message>
        <source>Wi-Fi SSID</source>
        <translation>Wi-Fi SSID</translation>
    </message>
    <message>
        <source>Xiaomi Tracking</source>
        <translation>Xiaomi-Tracking</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Yes (%1)</source>
        <translation>Ja (%1)</translation>
    </message>
    <message>
        <source>Yes (802.1X)</source>
        <translation>Ja (802.1X)</translation>
    </message>
    <message>
        <source>Yes (trusted network)</source>
        <translation>Ja (vertrauenswürdiges Netzwerk)</translation>
    </message>
    <message>
        <source>yesterday</source>
        <translation>gestern</translation>
    </message>
    <message>
        <source>You appear to be offline. Please check your connection.</source>
        <translation>Du scheinst offline zu sein. Bitte prüfe deine Verbindung.</translation>
    </message>
    <message>
        <source>You are protected</source>
        <translation>Du bist geschützt</translation>
    </message>
    <message>
        <source>You can modify protected settings</source>
        <translation>Du kannst geschützte Einstellungen ändern</translation>
    </message>
    <message>
        <source>You have successfully signed in to your account.</source>
        <translation>Du hast dich erfolgreich bei deinem Konto angemeldet.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve content filtering. Click "Authenticate" when prompted.</source>
        <translation>Eventuell wirst du nach deinem Passwort gefragt, um die Inhaltsfilterung zu genehmigen. Klicke dann auf „Authentifizieren“.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve DNS filtering. Click "Authenticate" when prompted.</source>
        <translation>Eventuell wirst du nach deinem Passwort gefragt, um die DNS-Filterung zu genehmigen. Klicke dann auf „Authentifizieren“.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve this extension. Click "Authenticate" when prompted.</source>
        <translation>Eventuell wirst du nach deinem Passwort gefragt, um diese Erweiterung zu genehmigen. Klicke dann auf „Authentifizieren“.</translation>
    </message>
    <message>
        <source>You will be signed out.</source>
        <translation>Du wirst abgemeldet.</translation>
    </message>
    <message>
        <source>You're All Set!</source>
        <translation>Alles bereit!</translation>
    </message>
    <message>
        <source>You're Protected!</source>
        <translation>Du bist geschützt!</translation>
    </message>
    <message>
        <source>Your account waits until the keyring is unlocked — protection does not depend on it.</source>
        <translation>Dein Konto wartet, bis der Schlüsselbund entsperrt ist — der Schutz hängt nicht davon ab.</translation>
    </message>
    <message>
        <source>Your data will be stored in the selected region for privacy compliance.</source>
        <translation>Deine Daten werden aus Datenschutzgründen in der ausgewählten Region gespeichert.</translation>
    </message>
    <message>
        <source>Your Devices</source>
        <translation>Deine Geräte</translation>
    </message>
    <message>
        <source>Your email has been verified successfully. You now have full access to all features.</source>
        <translation>Deine E-Mail-Adresse wurde erfolgreich bestätigt. Du hast jetzt vollen Zugriff auf alle Funktionen.</translation>
    </message>
    <message>
        <source>Your email verification waits on the Account page.</source>
        <translation>Die Bestätigung deiner E-Mail-Adresse wartet auf der Seite „Konto“.</translation>
    </message>
    <message>
        <source>Your passkey has been set up successfully.</source>
        <translation>Dein Passkey wurde erfolgreich eingerichtet.</translation>
    </message>
    <message>
        <source>Your password has been reset successfully. You can now sign in with your new password.</source>
        <translation>Dein Passwort wurde erfolgreich zurückgesetzt. Du kannst dich jetzt mit deinem neuen Passwort anmelden.</translation>
    </message>
    <message>
        <source>Your protection is still active</source>
        <translation>Dein Schutz ist weiterhin aktiv</translation>
    </message>
    <message>
        <source>Your session has expired. Please sign in again.</source>
        <translation>Deine Sitzung ist abgelaufen. Bitte melde dich erneut an.</translation>
    </message>
    <message>
        <source>Your sign-in will not be kept</source>
        <translation>Ihre Anmeldung wird nicht behalten</translation>
    </message>
    <message>
        <source>~30K domains</source>
        <translation>~30.000 Domains</translation>
    </message>
</context>
</TS>

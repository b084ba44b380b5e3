<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>Ferrow</name>
    <message>
        <source>%.0f%%</source>
        <translation>%.0f%%</translation>
    </message>
    <message>
        <source>%.0fK</source>
        <translation>%.0fK</translation>
    </message>
    <message>
        <source>%.1fK</source>
        <translation>%.1fK</translation>
    </message>
    <message>
        <source>%.1fM</source>
        <translation>%.1fM</translation>
    </message>
    <message>
        <source>%1 day ago</source>
        <translation>hace %1 día</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>hace %1 días</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>%1 entradas</translation>
    </message>
    <message>
        <source>%1 found in %2 logged queries</source>
        <translation>%1 encontrados en %2 consultas registradas</translation>
    </message>
    <message>
        <source>%1 hr. ago</source>
        <translation>hace %1 h</translation>
    </message>
    <message>
        <source>%1 min. ago</source>
        <translation>hace %1 min</translation>
    </message>
    <message>
        <source>%1 mo. ago</source>
        <translation>hace %1 m.</translation>
    </message>
    <message>
        <source>%1 networks configured</source>
        <translation>%1 redes configuradas</translation>
    </message>
    <message>
        <source>%1 protections active</source>
        <translation>%1 protecciones activas</translation>
    </message>
    <message>
        <source>%1 sec. ago</source>
        <translation>hace %1 s</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>%1 seleccionadas</translation>
    </message>
    <message>
        <source>%1 to confirm</source>
        <translation>%1 por confirmar</translation>
    </message>
    <message>
        <source>%1 wk. ago</source>
        <translation>hace %1 sem.</translation>
    </message>
    <message>
        <source>%1 yr. ago</source>
        <translation>hace %1 a.</translation>
    </message>
    <message>
        <source>%1, %2 domains</source>
        <translation>%1, %2 dominios</translation>
    </message>
    <message>
        <source>%1/%2 enabled</source>
        <translation>%1/%2 activadas</translation>
    </message>
    <message>
        <source>%1d ago</source>
        <translation>hace %1 d</translation>
    </message>
    <message>
        <source>%1h ago</source>
        <translation>hace %1 h</translation>
    </message>
    <message>
        <source>%1m ago</source>
        <translation>hace %1 min</translation>
    </message>
    <message>
        <source>%1mo ago</source>
        <translation>hace %1 m.</translation>
    </message>
    <message>
        <source>%1s ago</source>
        <translation>hace %1 s</translation>
    </message>
    <message>
        <source>%1w ago</source>
        <translation>hace %1 sem.</translation>
    </message>
    <message>
        <source>%1y ago</source>
        <translation>hace %1 a.</translation>
    </message>
    <message>
        <source>%@ - using cached data</source>
        <translation>%@ - usando datos en caché</translation>
    </message>
    <message>
        <source>%@ blocked</source>
        <translation>%@ bloqueado</translation>
    </message>
    <message>
        <source>%@ is now allowed.</source>
        <translation>%@ ahora está permitido.</translation>
    </message>
    <message>
        <source>%@ is now blocked.</source>
        <translation>%@ ahora está bloqueado.</translation>
    </message>
    <message>
        <source>%@ is using default rules.</source>
        <translation>%@ usa las reglas predeterminadas.</translation>
    </message>
    <message>
        <source>%@. %@. Step %lld of %lld</source>
        <translation>%@. %@. Paso %lld de %lld</translation>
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
        <translation>%lld bloqueadas</translation>
    </message>
    <message>
        <source>%lld connections</source>
        <translation>%lld conexiones</translation>
    </message>
    <message>
        <source>%lld days ago</source>
        <translation>hace %lld días</translation>
    </message>
    <message>
        <source>%lld h</source>
        <translation>%lld h</translation>
    </message>
    <message>
        <source>%lld hr. ago</source>
        <translation>hace %lld h</translation>
    </message>
    <message>
        <source>%lld min</source>
        <translation>%lld min</translation>
    </message>
    <message>
        <source>%lld min. ago</source>
        <translation>hace %lld min</translation>
    </message>
    <message>
        <source>%lld mo. ago</source>
        <translation>hace %lld m.</translation>
    </message>
    <message>
        <source>%lld s</source>
        <translation>%lld s</translation>
    </message>
    <message>
        <source>%lld sec. ago</source>
        <translation>hace %lld s</translation>
    </message>
    <message>
        <source>%lld wk. ago</source>
        <translation>hace %lld sem.</translation>
    </message>
    <message>
        <source>%lld yr. ago</source>
        <translation>hace %lld a.</translation>
    </message>
    <message numerus="yes">
        <source>%n domains</source>
        <translation>
            <numerusform>%n dominio</numerusform>
            <numerusform>%n dominios</numerusform>
        </translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 hora</translation>
    </message>
    <message>
        <source>1 network configured</source>
        <translation>1 red configurada</translation>
    </message>
    <message>
        <source>10 min</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>28 DNS blocklist categories used for ad, tracker, and malware filtering.</source>
        <translation>28 categorías de listas de bloqueo DNS para filtrar anuncios, rastreadores y malware.</translation>
    </message>
    <message>
        <source>4-8 digit PIN</source>
        <translation>PIN de 4 a 8 dígitos</translation>
    </message>
    <message>
        <source>5 min</source>
        <translation>5 min</translation>
    </message>
    <message>
        <source>6 hours (default)</source>
        <translation>6 horas (predeterminado)</translation>
    </message>
    <message>
        <source>&lt;%.0f%%</source>
        <translation>&lt;%.0f%%</translation>
    </message>
    <message>
        <source>&gt;%.0f%%</source>
        <translation>&gt;%.0f%%</translation>
    </message>
    <message>
        <source>A new version of Ferrow is available</source>
        <translation>Hay una nueva versión de Ferrow disponible</translation>
    </message>
    <message>
        <source>A passkey for this computer, then your email verification, wait on the Account page.</source>
        <translation>Una llave de acceso para este ordenador y, después, la verificación de tu correo te esperan en la página Cuenta.</translation>
    </message>
    <message>
        <source>A PIN is required to change protected settings</source>
        <translation>Se necesita un PIN para cambiar los ajustes protegidos</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>About Trusted Networks</source>
        <translation>Acerca de las redes de confianza</translation>
    </message>
    <message>
        <source>Abused TLDs</source>
        <translation>TLD de abuso frecuente</translation>
    </message>
    <message>
        <source>Accept Terms of Service and Privacy Policy</source>
        <translation>Aceptar los Términos del servicio y la Política de privacidad</translation>
    </message>
    <message>
        <source>Access Control State</source>
        <translation>Estado del control de acceso</translation>
    </message>
    <message>
        <source>Access Controller</source>
        <translation>Control de acceso</translation>
    </message>
    <message>
        <source>Access denied.</source>
        <translation>Acceso denegado.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Cuenta</translation>
    </message>
    <message>
        <source>Account Access</source>
        <translation>Acceso a la cuenta</translation>
    </message>
    <message>
        <source>Account Actions</source>
        <translation>Acciones de la cuenta</translation>
    </message>
    <message>
        <source>Account Created!</source>
        <translation>¡Cuenta creada!</translation>
    </message>
    <message>
        <source>Account loading</source>
        <translation>Cargando la cuenta</translation>
    </message>
    <message>
        <source>Account Recovery</source>
        <translation>Recuperación de la cuenta</translation>
    </message>
    <message>
        <source>Account: %1, %2</source>
        <translation>Cuenta: %1, %2</translation>
    </message>
    <message>
        <source>Acknowledgments</source>
        <translation>Agradecimientos</translation>
    </message>
    <message>
        <source>Action required</source>
        <translation>Acción necesaria</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Activo</translation>
    </message>
    <message>
        <source>Active (%1)</source>
        <translation>Activa (%1)</translation>
    </message>
    <message>
        <source>Activity</source>
        <translation>Actividad</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Add a passkey for faster sign-in</source>
        <translation>Añade una llave de acceso para iniciar sesión más rápido</translation>
    </message>
    <message>
        <source>Add a passkey to sign in quickly and securely from this computer.</source>
        <translation>Añade una llave de acceso para iniciar sesión de forma rápida y segura desde este equipo.</translation>
    </message>
    <message>
        <source>Add Hidden Network</source>
        <translation>Añadir red oculta</translation>
    </message>
    <message>
        <source>Add Passkey</source>
        <translation>Añadir llave de acceso</translation>
    </message>
    <message>
        <source>Added %1</source>
        <translation>Añadida %1</translation>
    </message>
    <message>
        <source>Adding...</source>
        <translation>Añadiendo...</translation>
    </message>
    <message>
        <source>Administrator authentication was cancelled.</source>
        <translation>Se ha cancelado la autenticación de administrador.</translation>
    </message>
    <message>
        <source>Administrator privileges are required for this operation.</source>
        <translation>Esta operación requiere privilegios de administrador.</translation>
    </message>
    <message>
        <source>Ads &amp; Trackers</source>
        <translation>Anuncios y rastreadores</translation>
    </message>
    <message>
        <source>Ads &amp; Tracking</source>
        <translation>Anuncios y rastreo</translation>
    </message>
    <message>
        <source>Adult Content</source>
        <translation>Contenido para adultos</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzado</translation>
    </message>
    <message>
        <source>Advanced ad and tracker blocking</source>
        <translation>Bloqueo avanzado de anuncios y rastreadores</translation>
    </message>
    <message>
        <source>Advanced control</source>
        <translation>Control avanzado</translation>
    </message>
    <message>
        <source>Aggressive ad and tracker blocking</source>
        <translation>Bloqueo agresivo de anuncios y rastreadores</translation>
    </message>
    <message>
        <source>Aggressive blocking - stronger protection</source>
        <translation>Bloqueo agresivo - protección más fuerte</translation>
    </message>
    <message>
        <source>AI &amp; LLM</source>
        <translation>IA y LLM</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Todo</translation>
    </message>
    <message>
        <source>All AI &amp; LLM Services</source>
        <translation>Todos los servicios de IA y LLM</translation>
    </message>
    <message>
        <source>All blocked</source>
        <translation>Todas bloqueadas</translation>
    </message>
    <message>
        <source>All components are running correctly. No repairs needed.</source>
        <translation>Todos los componentes funcionan correctamente. No hace falta reparar nada.</translation>
    </message>
    <message>
        <source>All connections from this app are allowed</source>
        <translation>Se permiten todas las conexiones de esta app</translation>
    </message>
    <message>
        <source>All connections from this app are blocked</source>
        <translation>Se bloquean todas las conexiones de esta app</translation>
    </message>
    <message>
        <source>All Preferences</source>
        <translation>Todas las preferencias</translation>
    </message>
    <message>
        <source>All protected settings are disabled</source>
        <translation>Todos los ajustes protegidos están deshabilitados</translation>
    </message>
    <message>
        <source>All requirements met</source>
        <translation>Se cumplen todos los requisitos</translation>
    </message>
    <message>
        <source>All Social Media</source>
        <translation>Todas las redes sociales</translation>
    </message>
    <message>
        <source>All Time</source>
        <translation>Histórico</translation>
    </message>
    <message>
        <source>Allow domain</source>
        <translation>Permitir dominio</translation>
    </message>
    <message>
        <source>Allow features that tracker blocking breaks</source>
        <translation>Permite funciones que el bloqueo de rastreadores impide</translation>
    </message>
    <message>
        <source>Allow: never block this domain</source>
        <translation>Permitir: no bloquear nunca este dominio</translation>
    </message>
    <message>
        <source>ALLOWED</source>
        <translation>PERMITIDO</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>Permitido</translation>
    </message>
    <message>
        <source>Always-On Mode</source>
        <translation>Modo siempre activo</translation>
    </message>
    <message>
        <source>Always-On Mode keeps Ferrow running. Start Ferrow again to open its window; to quit, turn off Always-On Mode in Settings first.</source>
        <translation>El modo siempre activo mantiene Ferrow en ejecución. Abre Ferrow de nuevo para ver su ventana; para salir, desactiva antes el modo siempre activo en Ajustes.</translation>
    </message>
    <message>
        <source>Amazon Tracking</source>
        <translation>Rastreo de Amazon</translation>
    </message>
    <message>
        <source>An account with this email already exists. Try signing in instead.</source>
        <translation>Ya existe una cuenta con este correo. Prueba a iniciar sesión.</translation>
    </message>
    <message>
        <source>An administrator can add your account with this command; then log out and log in again.</source>
        <translation>Un administrador puede añadir tu cuenta con este comando; después cierra la sesión y vuelve a iniciarla.</translation>
    </message>
    <message>
        <source>and</source>
        <translation>y la</translation>
    </message>
    <message>
        <source>Anyone can change filtering settings</source>
        <translation>Cualquiera puede cambiar los ajustes de filtrado</translation>
    </message>
    <message>
        <source>App</source>
        <translation>App</translation>
    </message>
    <message>
        <source>App Activity</source>
        <translation>Actividad de las apps</translation>
    </message>
    <message>
        <source>App Language</source>
        <translation>Idioma de la app</translation>
    </message>
    <message>
        <source>App Preferences</source>
        <translation>Preferencias de la app</translation>
    </message>
    <message>
        <source>App-level check timer</source>
        <translation>Temporizador de comprobación de la app</translation>
    </message>
    <message>
        <source>Apple Tracking</source>
        <translation>Rastreo de Apple</translation>
    </message>
    <message>
        <source>Applying…</source>
        <translation>Aplicando…</translation>
    </message>
    <message>
        <source>Approve Content Filter Extension</source>
        <translation>Aprobar extensión de filtro de contenido</translation>
    </message>
    <message>
        <source>Approve DNS Proxy Extension</source>
        <translation>Aprobar extensión de proxy DNS</translation>
    </message>
    <message>
        <source>Are you sure you want to delete "%@"? You won't be able to sign in with it anymore.</source>
        <translation>¿Seguro que quieres eliminar "%@"? Ya no podrás iniciar sesión con ella.</translation>
    </message>
    <message>
        <source>Artifact Format Version</source>
        <translation>Versión del formato del artefacto</translation>
    </message>
    <message>
        <source>Asia-Pacific</source>
        <translation>Asia-Pacífico</translation>
    </message>
    <message>
        <source>Ask for confirmation before Ferrow quits</source>
        <translation>Pedir confirmación antes de salir de Ferrow</translation>
    </message>
    <message>
        <source>At least 4 digits</source>
        <translation>Al menos 4 dígitos</translation>
    </message>
    <message>
        <source>At least 8 characters</source>
        <translation>Al menos 8 caracteres</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>Atención</translation>
    </message>
    <message>
        <source>Authenticate</source>
        <translation>Autenticar</translation>
    </message>
    <message>
        <source>Authentication failed: </source>
        <translation>Error de autenticación: </translation>
    </message>
    <message>
        <source>Authorized</source>
        <translation>Autorizado</translation>
    </message>
    <message>
        <source>Authorized When In Use</source>
        <translation>Autorizado durante el uso</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Auto-resolved:</source>
        <translation>Resuelto automáticamente:</translation>
    </message>
    <message>
        <source>Auto: your category settings decide</source>
        <translation>Automático: deciden tus ajustes de categorías</translation>
    </message>
    <message>
        <source>Automatic updates are enabled</source>
        <translation>Las actualizaciones automáticas están activadas</translation>
    </message>
    <message>
        <source>Automatic updates are off: not the installed package</source>
        <translation>Las actualizaciones automáticas están desactivadas: no es el paquete instalado</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Badware Hosters</source>
        <translation>Alojamientos de badware</translation>
    </message>
    <message>
        <source>Balanced ad and tracker blocking</source>
        <translation>Bloqueo equilibrado de anuncios y rastreadores</translation>
    </message>
    <message>
        <source>Basic ad and tracker blocking</source>
        <translation>Bloqueo básico de anuncios y rastreadores</translation>
    </message>
    <message>
        <source>Basic blocking - minimal impact on browsing</source>
        <translation>Bloqueo básico - impacto mínimo al navegar</translation>
    </message>
    <message>
        <source>Basic threat protection - essential security</source>
        <translation>Protección básica contra amenazas - seguridad esencial</translation>
    </message>
    <message>
        <source>Block %@</source>
        <translation>Bloquear %@</translation>
    </message>
    <message>
        <source>Block adult and NSFW content</source>
        <translation>Bloquear contenido para adultos y NSFW</translation>
    </message>
    <message>
        <source>Block AI services with no category of their own</source>
        <translation>Bloquear servicios de IA sin categoría propia</translation>
    </message>
    <message>
        <source>Block algorithmically generated domains</source>
        <translation>Bloquear dominios generados algorítmicamente</translation>
    </message>
    <message>
        <source>Block all AI and LLM services</source>
        <translation>Bloquear todos los servicios de IA y LLM</translation>
    </message>
    <message>
        <source>Block all social media platforms</source>
        <translation>Bloquear todas las redes sociales</translation>
    </message>
    <message>
        <source>Block Amazon tracking</source>
        <translation>Bloquear el rastreo de Amazon</translation>
    </message>
    <message>
        <source>Block Apple telemetry and tracking</source>
        <translation>Bloquear la telemetría y el rastreo de Apple</translation>
    </message>
    <message>
        <source>Block commonly abused top-level domains</source>
        <translation>Bloquear dominios de nivel superior de los que se abusa a menudo</translation>
    </message>
    <message>
        <source>Block DoH/DoT VPN bypass attempts</source>
        <translation>Bloquear intentos de eludir el filtro con DoH/DoT y VPN</translation>
    </message>
    <message>
        <source>Block domain</source>
        <translation>Bloquear dominio</translation>
    </message>
    <message>
        <source>Block domains registered in last 30 days</source>
        <translation>Bloquear dominios registrados en los últimos 30 días</translation>
    </message>
    <message>
        <source>Block drug-related websites</source>
        <translation>Bloquear sitios web relacionados con drogas</translation>
    </message>
    <message>
        <source>Block dynamic DNS services</source>
        <translation>Bloquear servicios de DNS dinámico</translation>
    </message>
    <message>
        <source>Block Facebook and Meta services</source>
        <translation>Bloquear Facebook y los servicios de Meta</translation>
    </message>
    <message>
        <source>Block gambling and betting sites</source>
        <translation>Bloquear sitios de juegos de azar y apuestas</translation>
    </message>
    <message>
        <source>Block gambling sites (smaller list)</source>
        <translation>Bloquear sitios de juegos de azar (lista reducida)</translation>
    </message>
    <message>
        <source>Block hosting providers used for malware</source>
        <translation>Bloquear proveedores de alojamiento usados para malware</translation>
    </message>
    <message>
        <source>Block Huawei telemetry</source>
        <translation>Bloquear la telemetría de Huawei</translation>
    </message>
    <message>
        <source>Block Instagram</source>
        <translation>Bloquear Instagram</translation>
    </message>
    <message>
        <source>Block known malicious domains</source>
        <translation>Bloquear dominios maliciosos conocidos</translation>
    </message>
    <message>
        <source>Block LG telemetry</source>
        <translation>Bloquear la telemetría de LG</translation>
    </message>
    <message>
        <source>Block malware and phishing sites</source>
        <translation>Bloquear sitios de malware y phishing</translation>
    </message>
    <message>
        <source>Block Microsoft telemetry</source>
        <translation>Bloquear la telemetría de Microsoft</translation>
    </message>
    <message>
        <source>Block pop-up advertisements</source>
        <translation>Bloquear anuncios emergentes</translation>
    </message>
    <message>
        <source>Block Roku telemetry</source>
        <translation>Bloquear la telemetría de Roku</translation>
    </message>
    <message>
        <source>Block Samsung telemetry</source>
        <translation>Bloquear la telemetría de Samsung</translation>
    </message>
    <message>
        <source>Block Snapchat</source>
        <translation>Bloquear Snapchat</translation>
    </message>
    <message>
        <source>Block social networks without their own switch</source>
        <translation>Bloquear redes sociales sin interruptor propio</translation>
    </message>
    <message>
        <source>Block TikTok</source>
        <translation>Bloquear TikTok</translation>
    </message>
    <message>
        <source>Block torrent and piracy sites</source>
        <translation>Bloquear sitios de torrents y piratería</translation>
    </message>
    <message>
        <source>Block Twitter / X</source>
        <translation>Bloquear Twitter / X</translation>
    </message>
    <message>
        <source>Block unfiltered search engines</source>
        <translation>Bloquear buscadores sin filtrar</translation>
    </message>
    <message>
        <source>Block URL shortening services</source>
        <translation>Bloquear acortadores de URL</translation>
    </message>
    <message>
        <source>Block Xiaomi telemetry</source>
        <translation>Bloquear la telemetría de Xiaomi</translation>
    </message>
    <message>
        <source>Block: always block this domain</source>
        <translation>Bloquear: bloquear siempre este dominio</translation>
    </message>
    <message>
        <source>BLOCKED</source>
        <translation>BLOQUEADO</translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation>Bloqueado</translation>
    </message>
    <message>
        <source>Blocked Today</source>
        <translation>Bloqueadas hoy</translation>
    </message>
    <message>
        <source>Blocking</source>
        <translation>Bloqueando</translation>
    </message>
    <message>
        <source>Blocking %1/%2</source>
        <translation>Bloqueando %1/%2</translation>
    </message>
    <message>
        <source>Blocklist</source>
        <translation>Lista de bloqueo</translation>
    </message>
    <message>
        <source>Blocklist download failed</source>
        <translation>Error al descargar la lista de bloqueo</translation>
    </message>
    <message>
        <source>Blocklist Download Failed – Retry</source>
        <translation>Error al descargar la lista de bloqueo – Reintentar</translation>
    </message>
    <message>
        <source>Blocklist Format</source>
        <translation>Formato de la lista de bloqueo</translation>
    </message>
    <message>
        <source>Blocklist Metadata</source>
        <translation>Metadatos de la lista de bloqueo</translation>
    </message>
    <message>
        <source>Blocklist Ready</source>
        <translation>Lista de bloqueo preparada</translation>
    </message>
    <message>
        <source>Blocklist sources, update time, domain count</source>
        <translation>Fuentes de la lista de bloqueo, hora de actualización, número de dominios</translation>
    </message>
    <message>
        <source>Blocklist Update Frequency</source>
        <translation>Frecuencia de actualización de la lista de bloqueo</translation>
    </message>
    <message>
        <source>Blocklist Update Status</source>
        <translation>Estado de actualización de la lista de bloqueo</translation>
    </message>
    <message>
        <source>Blocklists Updated</source>
        <translation>Listas de bloqueo actualizadas</translation>
    </message>
    <message>
        <source>Blocks ads and trackers by filtering DNS requests</source>
        <translation>Bloquea anuncios y rastreadores filtrando las solicitudes DNS</translation>
    </message>
    <message>
        <source>Blocks ads and trackers on every app</source>
        <translation>Bloquea anuncios y rastreadores en todas las apps</translation>
    </message>
    <message>
        <source>Blocks all gambling content</source>
        <translation>Bloquea todo el contenido de juegos de azar</translation>
    </message>
    <message>
        <source>Blocks all major platforms</source>
        <translation>Bloquea todas las plataformas importantes</translation>
    </message>
    <message>
        <source>Blocks connections even when your browser has cached DNS results</source>
        <translation>Bloquea conexiones aunque el navegador tenga resultados DNS en caché</translation>
    </message>
    <message>
        <source>Blocks connections to ads and trackers even when your browser has cached their IP addresses. This ensures blocking works immediately when you change settings.</source>
        <translation>Bloquea las conexiones a anuncios y rastreadores aunque el navegador tenga sus direcciones IP en caché. Así el bloqueo funciona en cuanto cambias los ajustes.</translation>
    </message>
    <message>
        <source>Blocks major gambling sites</source>
        <translation>Bloquea los principales sitios de juegos de azar</translation>
    </message>
    <message>
        <source>Body text on the card background. Secondary and tertiary texts follow.</source>
        <translation>Texto del cuerpo sobre el fondo de la tarjeta. Le siguen los textos secundario y terciario.</translation>
    </message>
    <message>
        <source>Both extensions approved!</source>
        <translation>¡Ambas extensiones aprobadas!</translation>
    </message>
    <message>
        <source>Brand colours</source>
        <translation>Colores de marca</translation>
    </message>
    <message>
        <source>Bypass Prevention</source>
        <translation>Prevención de elusión</translation>
    </message>
    <message>
        <source>CACHE</source>
        <translation>CACHÉ</translation>
    </message>
    <message>
        <source>Cached User Account</source>
        <translation>Cuenta de usuario en caché</translation>
    </message>
    <message>
        <source>Cached user account in preferences.json</source>
        <translation>Cuenta de usuario en caché en preferences.json</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Card title</source>
        <translation>Título de la tarjeta</translation>
    </message>
    <message>
        <source>Categories</source>
        <translation>Categorías</translation>
    </message>
    <message>
        <source>Change blocking categories</source>
        <translation>Cambiar las categorías de bloqueo</translation>
    </message>
    <message>
        <source>Change PIN</source>
        <translation>Cambiar PIN</translation>
    </message>
    <message>
        <source>Change protection preset</source>
        <translation>Cambiar el perfil de protección</translation>
    </message>
    <message>
        <source>Change Your PIN</source>
        <translation>Cambia tu PIN</translation>
    </message>
    <message>
        <source>Check for blocklist updates</source>
        <translation>Buscar actualizaciones de la lista de bloqueo</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Buscar actualizaciones...</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Buscar actualizaciones…</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>Comprobar ahora</translation>
    </message>
    <message>
        <source>Check that Ferrow is installed from its package and that you can approve changes with an administrator's password, then click the button again. The help page explains each step.</source>
        <translation>Comprueba que Ferrow esté instalado desde su paquete y que puedas aprobar cambios con una contraseña de administrador; luego vuelve a hacer clic en el botón. La página de ayuda explica cada paso.</translation>
    </message>
    <message>
        <source>Check that its message names Ferrow</source>
        <translation>Comprueba que su mensaje mencione Ferrow</translation>
    </message>
    <message>
        <source>Check Your Email</source>
        <translation>Revisa tu correo</translation>
    </message>
    <message>
        <source>Check your inbox and spam/junk folder for the verification code.</source>
        <translation>Busca el código de verificación en la bandeja de entrada y en la carpeta de spam o correo no deseado.</translation>
    </message>
    <message>
        <source>Check your spam folder if you don't see it.</source>
        <translation>Si no lo ves, revisa la carpeta de spam.</translation>
    </message>
    <message>
        <source>Checked %@</source>
        <translation>Comprobado %@</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Comprobando</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>Buscando actualizaciones...</translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>Comprobando...</translation>
    </message>
    <message>
        <source>Choose a passkey on this computer to sign in to %1.</source>
        <translation>Elige una llave de acceso de este equipo para iniciar sesión en %1.</translation>
    </message>
    <message>
        <source>Choose one protection level. Currently selected: %1</source>
        <translation>Elige un nivel de protección. Seleccionado actualmente: %1</translation>
    </message>
    <message>
        <source>Choose social networks</source>
        <translation>Elegir redes sociales</translation>
    </message>
    <message>
        <source>Choose What to Block</source>
        <translation>Elige qué bloquear</translation>
    </message>
    <message>
        <source>Cleaning up system files...</source>
        <translation>Limpiando archivos del sistema...</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Borrar</translation>
    </message>
    <message>
        <source>Clear &amp; Sign Out</source>
        <translation>Borrar y cerrar sesión</translation>
    </message>
    <message>
        <source>Clear all logs</source>
        <translation>Borrar todos los registros</translation>
    </message>
    <message>
        <source>Clear all logs?</source>
        <translation>¿Borrar todos los registros?</translation>
    </message>
    <message>
        <source>Clear Data</source>
        <translation>Borrar datos</translation>
    </message>
    <message>
        <source>Clear Logs</source>
        <translation>Borrar registros</translation>
    </message>
    <message>
        <source>Clear Search</source>
        <translation>Borrar búsqueda</translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation>Borrar búsqueda</translation>
    </message>
    <message>
        <source>Clear Selected</source>
        <translation>Borrar selección</translation>
    </message>
    <message>
        <source>Clearing user data...</source>
        <translation>Borrando datos de usuario...</translation>
    </message>
    <message>
        <source>Click "Authenticate"</source>
        <translation>Haz clic en "Autenticar"</translation>
    </message>
    <message>
        <source>Click "Authenticate" (the blue button) to enable the Content Filter Extension.</source>
        <translation>Haz clic en "Autenticar" (el botón azul) para activar la extensión de filtro de contenido.</translation>
    </message>
    <message>
        <source>Click "Authenticate" (the blue button) to enable the DNS Proxy Extension.</source>
        <translation>Haz clic en "Autenticar" (el botón azul) para activar la extensión de proxy DNS.</translation>
    </message>
    <message>
        <source>Click "Authenticate" to enable Ferrow</source>
        <translation>Haz clic en "Autenticar" para activar Ferrow</translation>
    </message>
    <message>
        <source>Click Enable to resume protection</source>
        <translation>Haz clic en Activar para reanudar la protección</translation>
    </message>
    <message>
        <source>Click the button below to enable DNS filtering</source>
        <translation>Haz clic en el botón de abajo para activar el filtrado DNS</translation>
    </message>
    <message>
        <source>Click this!</source>
        <translation>¡Haz clic aquí!</translation>
    </message>
    <message>
        <source>Click to toggle</source>
        <translation>Haz clic para activar o desactivar</translation>
    </message>
    <message>
        <source>Click to toggle protection</source>
        <translation>Haz clic para activar o desactivar la protección</translation>
    </message>
    <message>
        <source>Click to view detailed statistics</source>
        <translation>Haz clic para ver estadísticas detalladas</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Compatibility exceptions</source>
        <translation>Excepciones de compatibilidad</translation>
    </message>
    <message>
        <source>Compatibility exceptions are on</source>
        <translation>Las excepciones de compatibilidad están activadas</translation>
    </message>
    <message>
        <source>Compiles the blocklist file distributed with the application; its source is the corresponding source of the compiled blocklist.</source>
        <translation>Compila el archivo de la lista de bloqueo que se distribuye con la aplicación; su código fuente es el código fuente correspondiente de la lista de bloqueo compilada.</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>Completado</translation>
    </message>
    <message>
        <source>Complete Your Setup</source>
        <translation>Completa la configuración</translation>
    </message>
    <message>
        <source>Components</source>
        <translation>Componentes</translation>
    </message>
    <message>
        <source>Configure advanced options like trusted networks and exceptions.</source>
        <translation>Configura opciones avanzadas, como las redes de confianza y las excepciones.</translation>
    </message>
    <message>
        <source>Configured</source>
        <translation>Configurado</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <source>Confirm New PIN</source>
        <translation>Confirmar nuevo PIN</translation>
    </message>
    <message>
        <source>Confirm Password</source>
        <translation>Confirmar contraseña</translation>
    </message>
    <message>
        <source>Confirm PIN</source>
        <translation>Confirmar PIN</translation>
    </message>
    <message>
        <source>Connect to a Wi-Fi network and click "Trust" to add it</source>
        <translation>Conéctate a una red Wi-Fi y haz clic en "Confiar" para añadirla</translation>
    </message>
    <message>
        <source>Connect to a Wi-Fi network to use trusted networks</source>
        <translation>Conéctate a una red Wi-Fi para usar las redes de confianza</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Conectada</translation>
    </message>
    <message>
        <source>Connected to Ferrow servers</source>
        <translation>Conectado a los servidores de Ferrow</translation>
    </message>
    <message>
        <source>Connected to Wi-Fi</source>
        <translation>Conectado a una red Wi-Fi</translation>
    </message>
    <message>
        <source>Connection rejected by server</source>
        <translation>El servidor ha rechazado la conexión</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>Conexiones</translation>
    </message>
    <message>
        <source>Connections opened earlier</source>
        <translation>Conexiones abiertas antes</translation>
    </message>
    <message>
        <source>Contains lowercase letter</source>
        <translation>Contiene una minúscula</translation>
    </message>
    <message>
        <source>Contains number</source>
        <translation>Contiene un número</translation>
    </message>
    <message>
        <source>Contains special character</source>
        <translation>Contiene un carácter especial</translation>
    </message>
    <message>
        <source>Contains uppercase letter</source>
        <translation>Contiene una mayúscula</translation>
    </message>
    <message>
        <source>Content Filter</source>
        <translation>Filtro de contenido</translation>
    </message>
    <message>
        <source>Content Filter catches cached connections</source>
        <translation>El filtro de contenido detecta las conexiones en caché</translation>
    </message>
    <message>
        <source>Content Filter Extension</source>
        <translation>Extensión de filtro de contenido</translation>
    </message>
    <message>
        <source>Content Filtering</source>
        <translation>Filtrado de contenido</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Control Protection</source>
        <translation>Controla la protección</translation>
    </message>
    <message>
        <source>Could Not Change the Logging Level</source>
        <translation>No se ha podido cambiar el nivel de registro</translation>
    </message>
    <message>
        <source>Create a new password for your account</source>
        <translation>Crea una nueva contraseña para tu cuenta</translation>
    </message>
    <message>
        <source>Create a passkey for %1 on this computer?</source>
        <translation>¿Crear una llave de acceso para %1 en este equipo?</translation>
    </message>
    <message>
        <source>Create a PIN</source>
        <translation>Crea un PIN</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>Crear cuenta</translation>
    </message>
    <message>
        <source>Create one</source>
        <translation>Crea una</translation>
    </message>
    <message>
        <source>Create your Ferrow account</source>
        <translation>Crea tu cuenta de Ferrow</translation>
    </message>
    <message>
        <source>Creating Account...</source>
        <translation>Creando la cuenta...</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Actual</translation>
    </message>
    <message>
        <source>Current Network</source>
        <translation>Red actual</translation>
    </message>
    <message>
        <source>Current PIN</source>
        <translation>PIN actual</translation>
    </message>
    <message>
        <source>Current session</source>
        <translation>Sesión actual</translation>
    </message>
    <message>
        <source>Current Status</source>
        <translation>Estado actual</translation>
    </message>
    <message>
        <source>Current Version</source>
        <translation>Versión actual</translation>
    </message>
    <message>
        <source>Custom Blocklist</source>
        <translation>Lista de bloqueo personalizada</translation>
    </message>
    <message>
        <source>Custom Mode</source>
        <translation>Modo personalizado</translation>
    </message>
    <message>
        <source>Daemon</source>
        <translation>Servicio</translation>
    </message>
    <message>
        <source>Dark appearance</source>
        <translation>Apariencia oscura</translation>
    </message>
    <message>
        <source>Data Management</source>
        <translation>Gestión de datos</translation>
    </message>
    <message>
        <source>Deactivating the DNS proxy and content filter...</source>
        <translation>Desactivando el proxy DNS y el filtro de contenido...</translation>
    </message>
    <message>
        <source>Degraded: %1</source>
        <translation>Limitado: %1</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>Eliminar cuenta</translation>
    </message>
    <message>
        <source>Delete Account?</source>
        <translation>¿Eliminar la cuenta?</translation>
    </message>
    <message>
        <source>Delete Passkey</source>
        <translation>Eliminar llave de acceso</translation>
    </message>
    <message>
        <source>Denied</source>
        <translation>Denegado</translation>
    </message>
    <message>
        <source>Destructive</source>
        <translation>Destructivo</translation>
    </message>
    <message>
        <source>Dev</source>
        <translation>Dev</translation>
    </message>
    <message>
        <source>Developer</source>
        <translation>Desarrollador</translation>
    </message>
    <message>
        <source>Developer mode enabled!</source>
        <translation>¡Modo de desarrollador activado!</translation>
    </message>
    <message>
        <source>Developer Tools</source>
        <translation>Herramientas para desarrolladores</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Dispositivo</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>Nombre del dispositivo</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>Nombre del dispositivo</translation>
    </message>
    <message>
        <source>Device not found.</source>
        <translation>No se ha encontrado el dispositivo.</translation>
    </message>
    <message>
        <source>Device Removed</source>
        <translation>Dispositivo quitado</translation>
    </message>
    <message>
        <source>Device Trackers</source>
        <translation>Rastreadores de dispositivos</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Dispositivos</translation>
    </message>
    <message>
        <source>DGA Detection</source>
        <translation>Detección de DGA</translation>
    </message>
    <message>
        <source>Diagnostics and testing tools. These settings are meant for development and testing only.</source>
        <translation>Herramientas de diagnóstico y pruebas. Estos ajustes son solo para desarrollo y pruebas.</translation>
    </message>
    <message>
        <source>Didn't receive the code?</source>
        <translation>¿No has recibido el código?</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Desactivar</translation>
    </message>
    <message>
        <source>Disable Developer Mode</source>
        <translation>Desactivar el modo de desarrollador</translation>
    </message>
    <message>
        <source>Disable Parental Controls</source>
        <translation>Desactivar el control parental</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>desactivado</translation>
    </message>
    <message>
        <source>Disabling DNS filtering...</source>
        <translation>Desactivando el filtrado DNS...</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Desconectado</translation>
    </message>
    <message>
        <source>Dismiss tip</source>
        <translation>Descartar consejo</translation>
    </message>
    <message>
        <source>Dismissals: %1 • Completed: %2</source>
        <translation>Descartes: %1 • Completado: %2</translation>
    </message>
    <message>
        <source>Display Status</source>
        <translation>Estado mostrado</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <source>DNS Ext</source>
        <translation>Ext. DNS</translation>
    </message>
    <message>
        <source>DNS Filter blocks ad domains at resolution</source>
        <translation>El filtro DNS bloquea los dominios publicitarios al resolverlos</translation>
    </message>
    <message>
        <source>DNS Filtering</source>
        <translation>Filtrado DNS</translation>
    </message>
    <message>
        <source>DNS filtering could not be enabled</source>
        <translation>No se pudo activar el filtrado DNS</translation>
    </message>
    <message>
        <source>DNS Filtering enabled!</source>
        <translation>¡Filtrado DNS activado!</translation>
    </message>
    <message>
        <source>DNS filtering was switched off again.</source>
        <translation>El filtrado DNS se volvió a desactivar.</translation>
    </message>
    <message>
        <source>DNS protection for this computer</source>
        <translation>Protección DNS para este equipo</translation>
    </message>
    <message>
        <source>DNS Proxy</source>
        <translation>Proxy DNS</translation>
    </message>
    <message>
        <source>DNS Proxy Extension</source>
        <translation>Extensión de proxy DNS</translation>
    </message>
    <message>
        <source>DNS Proxy Extension enabled!</source>
        <translation>¡Extensión de proxy DNS activada!</translation>
    </message>
    <message>
        <source>DoH VPN Bypass</source>
        <translation>Elusión por DoH y VPN</translation>
    </message>
    <message>
        <source>Domain %1 is allowed by you</source>
        <translation>Has permitido el dominio %1</translation>
    </message>
    <message>
        <source>Domain %1 is blocked by you</source>
        <translation>Has bloqueado el dominio %1</translation>
    </message>
    <message>
        <source>Domain %1 is system protected and cannot be modified</source>
        <translation>El dominio %1 está protegido por el sistema y no se puede modificar</translation>
    </message>
    <message>
        <source>Domain %1 uses default rules</source>
        <translation>El dominio %1 usa las reglas predeterminadas</translation>
    </message>
    <message>
        <source>Domain Override Updated</source>
        <translation>Regla de dominio actualizada</translation>
    </message>
    <message>
        <source>Domain to allow</source>
        <translation>Dominio que permitir</translation>
    </message>
    <message>
        <source>Domain to block</source>
        <translation>Dominio que bloquear</translation>
    </message>
    <message>
        <source>Domains that will always be blocked</source>
        <translation>Dominios que siempre se bloquearán</translation>
    </message>
    <message>
        <source>Domains that will never be blocked</source>
        <translation>Dominios que nunca se bloquearán</translation>
    </message>
    <message>
        <source>Don't click</source>
        <translation>No hagas clic</translation>
    </message>
    <message>
        <source>Don't have an account?</source>
        <translation>¿No tienes cuenta?</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Double-click to open Account settings</source>
        <translation>Haz doble clic para abrir los ajustes de la cuenta</translation>
    </message>
    <message>
        <source>Download and Install Update…</source>
        <translation>Descargar e instalar la actualización…</translation>
    </message>
    <message>
        <source>Downloading %1%</source>
        <translation>Descargando %1%</translation>
    </message>
    <message>
        <source>Downloading app update...</source>
        <translation>Descargando la actualización de la app...</translation>
    </message>
    <message>
        <source>Downloading blocklist</source>
        <translation>Descargando la lista de bloqueo</translation>
    </message>
    <message>
        <source>Downloading Blocklist…</source>
        <translation>Descargando la lista de bloqueo…</translation>
    </message>
    <message>
        <source>Downloading Blocklist… %d%%</source>
        <translation>Descargando la lista de bloqueo… %d%%</translation>
    </message>
    <message>
        <source>Downloading the blocklist. Blocking begins when it completes.</source>
        <translation>Descargando la lista de bloqueo. El bloqueo empezará cuando termine.</translation>
    </message>
    <message>
        <source>Downloading…</source>
        <translation>Descargando…</translation>
    </message>
    <message>
        <source>Drugs</source>
        <translation>Drogas</translation>
    </message>
    <message>
        <source>Drugs category blocklist source data.</source>
        <translation>Datos de origen de la lista de bloqueo de la categoría Drogas.</translation>
    </message>
    <message>
        <source>Dynamic DNS</source>
        <translation>DNS dinámico</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Correo electrónico</translation>
    </message>
    <message>
        <source>Email Not Verified</source>
        <translation>Correo no verificado</translation>
    </message>
    <message>
        <source>Email Verification</source>
        <translation>Verificación del correo</translation>
    </message>
    <message>
        <source>Email Verified!</source>
        <translation>¡Correo verificado!</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Activar</translation>
    </message>
    <message>
        <source>Enable categories like Threats, Ads, or Adult Content. Each tile toggles a set of blocklists.</source>
        <translation>Activa categorías como Amenazas, Anuncios o Contenido para adultos. Cada mosaico activa o desactiva un conjunto de listas de bloqueo.</translation>
    </message>
    <message>
        <source>Enable Content Filter</source>
        <translation>Activar filtro de contenido</translation>
    </message>
    <message>
        <source>Enable Content Filter Extension</source>
        <translation>Activar extensión de filtro de contenido</translation>
    </message>
    <message>
        <source>Enable DNS Filtering</source>
        <translation>Activar filtrado DNS</translation>
    </message>
    <message>
        <source>Enable DNS Proxy Extension</source>
        <translation>Activar extensión de proxy DNS</translation>
    </message>
    <message>
        <source>Enable Notifications</source>
        <translation>Activar notificaciones</translation>
    </message>
    <message>
        <source>Enable Parental Controls</source>
        <translation>Activar control parental</translation>
    </message>
    <message>
        <source>Enable protection</source>
        <translation>Activar la protección</translation>
    </message>
    <message>
        <source>Enable tiles below to protect your device</source>
        <translation>Activa los mosaicos de abajo para proteger tu dispositivo</translation>
    </message>
    <message>
        <source>Enable/disable DNS filtering</source>
        <translation>Activar o desactivar el filtrado DNS</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Activado</translation>
    </message>
    <message>
        <source>enabled</source>
        <translation>activado</translation>
    </message>
    <message>
        <source>Enabling protection</source>
        <translation>Activando la protección</translation>
    </message>
    <message>
        <source>Enabling...</source>
        <translation>Activando...</translation>
    </message>
    <message>
        <source>Enhanced blocking - may affect some sites</source>
        <translation>Bloqueo reforzado - puede afectar a algunos sitios</translation>
    </message>
    <message>
        <source>Enter a domain name</source>
        <translation>Introduce un nombre de dominio</translation>
    </message>
    <message>
        <source>Enter a network name</source>
        <translation>Introduce un nombre de red</translation>
    </message>
    <message>
        <source>Enter current PIN</source>
        <translation>Introduce el PIN actual</translation>
    </message>
    <message>
        <source>Enter password reset token from email</source>
        <translation>Introduce el token de restablecimiento del correo</translation>
    </message>
    <message>
        <source>Enter PIN</source>
        <translation>Introduce el PIN</translation>
    </message>
    <message>
        <source>Enter Reset Token</source>
        <translation>Introducir token de restablecimiento</translation>
    </message>
    <message>
        <source>Enter the 6-digit code below to verify your email.</source>
        <translation>Introduce abajo el código de 6 dígitos para verificar tu correo.</translation>
    </message>
    <message>
        <source>Enter your current PIN and choose a new one</source>
        <translation>Introduce tu PIN actual y elige uno nuevo</translation>
    </message>
    <message>
        <source>Enter your email address and we'll send you a link to reset your password.</source>
        <translation>Introduce tu dirección de correo y te enviaremos un enlace para restablecer la contraseña.</translation>
    </message>
    <message>
        <source>Enter your password</source>
        <translation>Introduce tu contraseña</translation>
    </message>
    <message>
        <source>Enter your password if prompted</source>
        <translation>Introduce tu contraseña si se te pide</translation>
    </message>
    <message>
        <source>Enter your PIN to disable parental controls. Anyone will be able to change filtering settings.</source>
        <translation>Introduce tu PIN para desactivar el control parental. Cualquiera podrá cambiar los ajustes de filtrado.</translation>
    </message>
    <message>
        <source>Enter your PIN to unlock
parental controls</source>
        <translation>Introduce tu PIN para desbloquear
el control parental</translation>
    </message>
    <message>
        <source>Enterprise</source>
        <translation>Empresarial</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>Europe (GDPR)</source>
        <translation>Europa (RGPD)</translation>
    </message>
    <message>
        <source>Everything except debug messages.</source>
        <translation>Todo excepto los mensajes de depuración.</translation>
    </message>
    <message>
        <source>Everything is Working</source>
        <translation>Todo funciona correctamente</translation>
    </message>
    <message>
        <source>Everything, debug messages included. Use it only while investigating a problem.</source>
        <translation>Todo, incluidos los mensajes de depuración. Úsalo solo mientras investigas un problema.</translation>
    </message>
    <message>
        <source>exception.linkedinEmbeds.title</source>
        <translation>Contenido insertado e inicio de sesión de LinkedIn</translation>
    </message>
    <message>
        <source>exception.metaGraph.title</source>
        <translation>Comentarios de Facebook e Instagram</translation>
    </message>
    <message>
        <source>exception.metaLogin.title</source>
        <translation>Iniciar sesión con Facebook</translation>
    </message>
    <message>
        <source>exception.whatsapp.title</source>
        <translation>WhatsApp</translation>
    </message>
    <message>
        <source>Exceptions</source>
        <translation>Excepciones</translation>
    </message>
    <message>
        <source>Exceptions apply only to the V4 blocklist.</source>
        <translation>Las excepciones solo se aplican a la lista de bloqueo V4.</translation>
    </message>
    <message>
        <source>Exceptions never change how Ferrow and system services are handled.</source>
        <translation>Las excepciones nunca cambian el tratamiento de Ferrow ni de los servicios del sistema.</translation>
    </message>
    <message>
        <source>Expert Mode</source>
        <translation>Modo experto</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>Caducada</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>Caduca</translation>
    </message>
    <message>
        <source>Extended TikTok tracking protection</source>
        <translation>Protección ampliada contra el rastreo de TikTok</translation>
    </message>
    <message>
        <source>Extension loaded</source>
        <translation>Cargado en la extensión</translation>
    </message>
    <message>
        <source>Extensions Disabled</source>
        <translation>Extensiones desactivadas</translation>
    </message>
    <message>
        <source>Facebook</source>
        <translation>Facebook</translation>
    </message>
    <message>
        <source>FAILED</source>
        <translation>FALLIDO</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Failed to clean up system files: %1</source>
        <translation>No se han podido limpiar los archivos del sistema: %1</translation>
    </message>
    <message>
        <source>Failed to connect to Ferrow daemon</source>
        <translation>No se ha podido conectar con el servicio de Ferrow</translation>
    </message>
    <message>
        <source>Failed to disable protection</source>
        <translation>No se ha podido desactivar la protección</translation>
    </message>
    <message>
        <source>Failed to enable protection</source>
        <translation>No se ha podido activar la protección</translation>
    </message>
    <message>
        <source>Failed to encode configuration data.</source>
        <translation>No se han podido codificar los datos de configuración.</translation>
    </message>
    <message>
        <source>Failed to encode message</source>
        <translation>No se ha podido codificar el mensaje</translation>
    </message>
    <message>
        <source>Failed to unlock: %1</source>
        <translation>No se ha podido desbloquear: %1</translation>
    </message>
    <message>
        <source>Failed to update domain: %1</source>
        <translation>No se ha podido actualizar el dominio: %1</translation>
    </message>
    <message>
        <source>Failed to write configuration</source>
        <translation>No se ha podido guardar la configuración</translation>
    </message>
    <message>
        <source>Fair</source>
        <translation>Aceptable</translation>
    </message>
    <message>
        <source>Fast, secure access to your account</source>
        <translation>Acceso rápido y seguro a tu cuenta</translation>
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
        <translation>Ferrow by Zunia, protección activa</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection paused</source>
        <translation>Ferrow by Zunia, protección en pausa</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection unavailable</source>
        <translation>Ferrow by Zunia, protección no disponible</translation>
    </message>
    <message>
        <source>Ferrow Content Filter starts once you approve</source>
        <translation>El filtro de contenido de Ferrow se inicia en cuanto lo apruebes</translation>
    </message>
    <message>
        <source>Ferrow DNS Proxy starts once you approve</source>
        <translation>El proxy DNS de Ferrow se inicia en cuanto lo apruebes</translation>
    </message>
    <message>
        <source>Ferrow Enabled</source>
        <translation>Ferrow activado</translation>
    </message>
    <message>
        <source>Ferrow has not finished checking protection. The DNS proxy and the content filter run as system services: quitting leaves them as they are.</source>
        <translation>Ferrow aún no ha terminado de comprobar la protección. El proxy DNS y el filtro de contenido funcionan como servicios del sistema: salir los deja como están.</translation>
    </message>
    <message>
        <source>Ferrow is installed. A few steps switch its protection on.</source>
        <translation>Ferrow ya está instalado. Con unos pocos pasos activarás su protección.</translation>
    </message>
    <message>
        <source>Ferrow is now blocking ads, trackers, and threats.</source>
        <translation>Ferrow ya está bloqueando anuncios, rastreadores y amenazas.</translation>
    </message>
    <message>
        <source>Ferrow is still running</source>
        <translation>Ferrow sigue en ejecución</translation>
    </message>
    <message>
        <source>Ferrow lives in your system tray. Click the icon anytime to check your protection status.</source>
        <translation>Ferrow está en la bandeja del sistema. Haz clic en el icono cuando quieras para comprobar el estado de tu protección.</translation>
    </message>
    <message>
        <source>Ferrow may not change files in this folder.</source>
        <translation>Ferrow no tiene permiso para cambiar archivos en esta carpeta.</translation>
    </message>
    <message>
        <source>Ferrow needs location access to identify Wi-Fi networks and automatically disable filtering on trusted networks.</source>
        <translation>Ferrow necesita acceso a la ubicación para identificar las redes Wi-Fi y desactivar automáticamente el filtrado en las redes de confianza.</translation>
    </message>
    <message>
        <source>Ferrow Paused</source>
        <translation>Ferrow en pausa</translation>
    </message>
    <message>
        <source>Ferrow Setup</source>
        <translation>Configuración de Ferrow</translation>
    </message>
    <message>
        <source>Ferrow Update Available</source>
        <translation>Actualización de Ferrow disponible</translation>
    </message>
    <message>
        <source>Ferrow: Checking protection</source>
        <translation>Ferrow: comprobando la protección</translation>
    </message>
    <message>
        <source>Ferrow: Downloading blocklist</source>
        <translation>Ferrow: descargando la lista de bloqueo</translation>
    </message>
    <message>
        <source>Ferrow: Protection active</source>
        <translation>Ferrow: protección activa</translation>
    </message>
    <message>
        <source>Ferrow: Protection active, something needs your attention</source>
        <translation>Ferrow: protección activa, algo requiere tu atención</translation>
    </message>
    <message>
        <source>Ferrow: Protection not working</source>
        <translation>Ferrow: la protección no funciona</translation>
    </message>
    <message>
        <source>Ferrow: Protection paused</source>
        <translation>Ferrow: protección en pausa</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filtro</translation>
    </message>
    <message>
        <source>Filter Ext</source>
        <translation>Ext. filtro</translation>
    </message>
    <message>
        <source>Filtering active</source>
        <translation>Filtrado activo</translation>
    </message>
    <message>
        <source>Filtering automatically resumes when you leave a trusted network.</source>
        <translation>El filtrado se reanuda automáticamente al salir de una red de confianza.</translation>
    </message>
    <message>
        <source>filtering continues with cached data</source>
        <translation>el filtrado continúa con datos en caché</translation>
    </message>
    <message>
        <source>Filtering disabled on %1</source>
        <translation>Filtrado desactivado en %1</translation>
    </message>
    <message>
        <source>Filtering disabled on trusted network</source>
        <translation>Filtrado desactivado en una red de confianza</translation>
    </message>
    <message>
        <source>Filtering for this app</source>
        <translation>Filtrado para esta app</translation>
    </message>
    <message>
        <source>Filtering will resume when you leave this network</source>
        <translation>El filtrado se reanudará cuando salgas de esta red</translation>
    </message>
    <message>
        <source>Filters all DNS queries on your computer to block ads, trackers, and malicious domains before they can load.</source>
        <translation>Filtra todas las consultas DNS de tu equipo para bloquear anuncios, rastreadores y dominios maliciosos antes de que se carguen.</translation>
    </message>
    <message>
        <source>Fine-tune your protection by enabling individual category blocklists.</source>
        <translation>Ajusta tu protección activando listas de bloqueo por categoría.</translation>
    </message>
    <message>
        <source>Finish setting up your account</source>
        <translation>Termina de configurar tu cuenta</translation>
    </message>
    <message>
        <source>Follow these steps:</source>
        <translation>Sigue estos pasos:</translation>
    </message>
    <message>
        <source>Force Refresh JWT</source>
        <translation>Forzar actualización del JWT</translation>
    </message>
    <message>
        <source>Force Update</source>
        <translation>Forzar actualización</translation>
    </message>
    <message>
        <source>Forgot Password</source>
        <translation>Contraseña olvidada</translation>
    </message>
    <message>
        <source>Forgot Password?</source>
        <translation>¿Olvidaste tu contraseña?</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>Completa</translation>
    </message>
    <message>
        <source>Gambling</source>
        <translation>Juegos de azar</translation>
    </message>
    <message>
        <source>Gambling (Medium)</source>
        <translation>Juegos de azar (media)</translation>
    </message>
    <message>
        <source>Get alerts for important events</source>
        <translation>Recibe avisos de los eventos importantes</translation>
    </message>
    <message>
        <source>Give your device a name</source>
        <translation>Ponle un nombre a tu dispositivo</translation>
    </message>
    <message>
        <source>Give your passkey a name</source>
        <translation>Ponle un nombre a tu llave de acceso</translation>
    </message>
    <message>
        <source>Good</source>
        <translation>Buena</translation>
    </message>
    <message>
        <source>Grant location access to see network name and enable trusted network detection</source>
        <translation>Concede acceso a la ubicación para ver el nombre de la red y activar la detección de redes de confianza</translation>
    </message>
    <message>
        <source>Grant Permission</source>
        <translation>Conceder permiso</translation>
    </message>
    <message>
        <source>Hide addresses</source>
        <translation>Ocultar direcciones</translation>
    </message>
    <message>
        <source>Hides this page again. Click the version row in Settings seven times to bring it back.</source>
        <translation>Vuelve a ocultar esta página. Haz clic siete veces en la fila de la versión en Ajustes para recuperarla.</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Inicio</translation>
    </message>
    <message>
        <source>Hovered</source>
        <translation>Al pasar el cursor</translation>
    </message>
    <message>
        <source>How often the app asks the daemon for a blocklist update. The default is every 6 hours.</source>
        <translation>Con qué frecuencia la app pide al servicio una actualización de la lista de bloqueo. El valor predeterminado es cada 6 horas.</translation>
    </message>
    <message>
        <source>Huawei Tracking</source>
        <translation>Rastreo de Huawei</translation>
    </message>
    <message>
        <source>I agree to the</source>
        <translation>Acepto los</translation>
    </message>
    <message>
        <source>Icon State Override</source>
        <translation>Forzar estado del icono</translation>
    </message>
    <message>
        <source>Ideal for school and workplace networks that have their own content filtering.</source>
        <translation>Ideal para redes de centros educativos y de trabajo que ya tienen su propio filtrado de contenido.</translation>
    </message>
    <message>
        <source>in %1 day</source>
        <translation>dentro de %1 día</translation>
    </message>
    <message>
        <source>in %1 days</source>
        <translation>dentro de %1 días</translation>
    </message>
    <message>
        <source>in %1 hr.</source>
        <translation>dentro de %1 h</translation>
    </message>
    <message>
        <source>in %1 min.</source>
        <translation>dentro de %1 min</translation>
    </message>
    <message>
        <source>in %1 mo.</source>
        <translation>dentro de %1 m.</translation>
    </message>
    <message>
        <source>in %1 sec.</source>
        <translation>dentro de %1 s</translation>
    </message>
    <message>
        <source>in %1 wk.</source>
        <translation>dentro de %1 sem.</translation>
    </message>
    <message>
        <source>in %1 yr.</source>
        <translation>dentro de %1 a.</translation>
    </message>
    <message>
        <source>in %1d</source>
        <translation>dentro de %1 d</translation>
    </message>
    <message>
        <source>in %1h</source>
        <translation>dentro de %1 h</translation>
    </message>
    <message>
        <source>in %1m</source>
        <translation>dentro de %1 min</translation>
    </message>
    <message>
        <source>in %1mo</source>
        <translation>dentro de %1 m.</translation>
    </message>
    <message>
        <source>in %1s</source>
        <translation>dentro de %1 s</translation>
    </message>
    <message>
        <source>in %1w</source>
        <translation>dentro de %1 sem.</translation>
    </message>
    <message>
        <source>in %1y</source>
        <translation>dentro de %1 a.</translation>
    </message>
    <message>
        <source>in %lld days</source>
        <translation>dentro de %lld días</translation>
    </message>
    <message>
        <source>in %lld hr.</source>
        <translation>dentro de %lld h</translation>
    </message>
    <message>
        <source>in %lld min.</source>
        <translation>dentro de %lld min</translation>
    </message>
    <message>
        <source>in %lld mo.</source>
        <translation>dentro de %lld m.</translation>
    </message>
    <message>
        <source>in %lld sec.</source>
        <translation>dentro de %lld s</translation>
    </message>
    <message>
        <source>in %lld wk.</source>
        <translation>dentro de %lld sem.</translation>
    </message>
    <message>
        <source>in %lld yr.</source>
        <translation>dentro de %lld a.</translation>
    </message>
    <message>
        <source>included</source>
        <translation>incluida</translation>
    </message>
    <message>
        <source>Incorrect email or password.</source>
        <translation>Correo o contraseña incorrectos.</translation>
    </message>
    <message>
        <source>Incorrect PIN</source>
        <translation>PIN incorrecto</translation>
    </message>
    <message>
        <source>Instagram</source>
        <translation>Instagram</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Instalar</translation>
    </message>
    <message>
        <source>Install Now</source>
        <translation>Instalar ahora</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Instalar actualización</translation>
    </message>
    <message>
        <source>Install update version %1</source>
        <translation>Instalar la actualización a la versión %1</translation>
    </message>
    <message>
        <source>Installation Complete</source>
        <translation>Instalación completada</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>Instalado</translation>
    </message>
    <message>
        <source>Invalid current PIN</source>
        <translation>PIN actual no válido</translation>
    </message>
    <message>
        <source>Invalid PIN</source>
        <translation>PIN no válido</translation>
    </message>
    <message>
        <source>Invalid WebSocket URL</source>
        <translation>URL de WebSocket no válida</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>Ahora mismo</translation>
    </message>
    <message>
        <source>Keep Ferrow running: it starts again if it stops, and quitting only closes its windows</source>
        <translation>Mantener Ferrow en ejecución: se vuelve a iniciar si se detiene, y al salir solo se cierran sus ventanas</translation>
    </message>
    <message>
        <source>Keep me updated on new features and improvements</source>
        <translation>Mantenme al día de las nuevas funciones y mejoras</translation>
    </message>
    <message>
        <source>Kept in this computer's keyring</source>
        <translation>Se guarda en el llavero de este equipo</translation>
    </message>
    <message>
        <source>Keyring (Refresh Tokens)</source>
        <translation>Depósito de claves (tokens de actualización)</translation>
    </message>
    <message>
        <source>Keyring locked</source>
        <translation>Llavero bloqueado</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Language, launch at login, expert mode, selected tab, Basic Social tile memory, exceptions note</source>
        <translation>Idioma, abrir al iniciar sesión, modo experto, pestaña seleccionada, memoria del mosaico Basic Social, nota de excepciones</translation>
    </message>
    <message>
        <source>Last 24 Hours</source>
        <translation>Últimas 24 horas</translation>
    </message>
    <message>
        <source>Last 7 Days</source>
        <translation>Últimos 7 días</translation>
    </message>
    <message>
        <source>Last active: %1</source>
        <translation>Última actividad: %1</translation>
    </message>
    <message>
        <source>Last Check</source>
        <translation>Última comprobación</translation>
    </message>
    <message>
        <source>Last Error</source>
        <translation>Último error</translation>
    </message>
    <message>
        <source>Last Update</source>
        <translation>Última actualización</translation>
    </message>
    <message>
        <source>Last used %1</source>
        <translation>Último uso %1</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Más tarde</translation>
    </message>
    <message>
        <source>Launch at Login</source>
        <translation>Abrir al iniciar sesión</translation>
    </message>
    <message>
        <source>Learn More</source>
        <translation>Más información</translation>
    </message>
    <message>
        <source>Legal</source>
        <translation>Información legal</translation>
    </message>
    <message>
        <source>LG Tracking</source>
        <translation>Rastreo de LG</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Ligera</translation>
    </message>
    <message>
        <source>Light appearance</source>
        <translation>Apariencia clara</translation>
    </message>
    <message>
        <source>Light Protection</source>
        <translation>Protección ligera</translation>
    </message>
    <message>
        <source>Lightweight protection designed to help keep your family safer online. No tech skills needed.</source>
        <translation>Protección ligera pensada para ayudar a que tu familia esté más segura en internet. No hacen falta conocimientos técnicos.</translation>
    </message>
    <message>
        <source>Limited connectivity</source>
        <translation>Conectividad limitada</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>En directo</translation>
    </message>
    <message>
        <source>Loading devices...</source>
        <translation>Cargando dispositivos...</translation>
    </message>
    <message>
        <source>Loading passkeys...</source>
        <translation>Cargando llaves de acceso...</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Cargando...</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ubicación</translation>
    </message>
    <message>
        <source>Location Access Denied</source>
        <translation>Acceso a la ubicación denegado</translation>
    </message>
    <message>
        <source>Location Permission Required</source>
        <translation>Se necesita permiso de ubicación</translation>
    </message>
    <message>
        <source>Location Required</source>
        <translation>Ubicación necesaria</translation>
    </message>
    <message>
        <source>Location Status</source>
        <translation>Estado de la ubicación</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>Bloquear</translation>
    </message>
    <message>
        <source>Lock parental controls to prevent changes</source>
        <translation>Bloquea el control parental para impedir cambios</translation>
    </message>
    <message>
        <source>Lock Settings</source>
        <translation>Bloquear ajustes</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>Bloquear ajustes</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Bloqueado</translation>
    </message>
    <message>
        <source>Locking</source>
        <translation>Bloqueando</translation>
    </message>
    <message>
        <source>Logging Level</source>
        <translation>Nivel de registro</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>Registros</translation>
    </message>
    <message>
        <source>Look for the system's authentication dialog</source>
        <translation>Busca el cuadro de autenticación del sistema</translation>
    </message>
    <message>
        <source>Makes pages load faster</source>
        <translation>Hace que las páginas carguen más rápido</translation>
    </message>
    <message>
        <source>Malware &amp; Phishing</source>
        <translation>Malware y phishing</translation>
    </message>
    <message>
        <source>Manage Devices</source>
        <translation>Gestionar dispositivos</translation>
    </message>
    <message>
        <source>Managed by Always-On Mode</source>
        <translation>Gestionado por el modo siempre activo</translation>
    </message>
    <message>
        <source>Marketing emails</source>
        <translation>Correos promocionales</translation>
    </message>
    <message>
        <source>Maximum ad and tracker blocking</source>
        <translation>Bloqueo máximo de anuncios y rastreadores</translation>
    </message>
    <message>
        <source>Maximum blocking - may break some sites</source>
        <translation>Bloqueo máximo - puede estropear algunos sitios</translation>
    </message>
    <message>
        <source>Maximum threat protection - comprehensive blocking</source>
        <translation>Protección máxima contra amenazas - bloqueo exhaustivo</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>Medium threat intelligence feed</source>
        <translation>Fuente de inteligencia de amenazas de nivel medio</translation>
    </message>
    <message>
        <source>Meta's Graph API serves comments and feeds, and also carries engagement tracking.</source>
        <translation>La Graph API de Meta ofrece comentarios y noticias, y también lleva seguimiento de la interacción.</translation>
    </message>
    <message>
        <source>Microsoft Tracking</source>
        <translation>Rastreo de Microsoft</translation>
    </message>
    <message>
        <source>Mini</source>
        <translation>Mini</translation>
    </message>
    <message>
        <source>Minimal</source>
        <translation>Mínimo</translation>
    </message>
    <message>
        <source>Minimal threat intelligence feed</source>
        <translation>Fuente de inteligencia de amenazas de nivel mínimo</translation>
    </message>
    <message>
        <source>Modify allowlist/blocklist</source>
        <translation>Modificar las listas de permitidos y de bloqueo</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>N/D</translation>
    </message>
    <message>
        <source>Navigate to %1</source>
        <translation>Ir a %1</translation>
    </message>
    <message>
        <source>Nearby Networks</source>
        <translation>Redes cercanas</translation>
    </message>
    <message>
        <source>Need help?</source>
        <translation>¿Necesitas ayuda?</translation>
    </message>
    <message>
        <source>Network Changes</source>
        <translation>Cambios de red</translation>
    </message>
    <message>
        <source>Network Diagnostics</source>
        <translation>Diagnóstico de red</translation>
    </message>
    <message>
        <source>Network error. Please check your connection.</source>
        <translation>Error de red. Comprueba tu conexión.</translation>
    </message>
    <message>
        <source>Network name (SSID)</source>
        <translation>Nombre de la red (SSID)</translation>
    </message>
    <message>
        <source>Network name contains invalid characters</source>
        <translation>El nombre de red contiene caracteres no válidos</translation>
    </message>
    <message>
        <source>Network name is too long (max 32 bytes)</source>
        <translation>El nombre de red es demasiado largo (máx. 32 bytes)</translation>
    </message>
    <message>
        <source>Network name unavailable — this may be a hidden network</source>
        <translation>Nombre de red no disponible — puede que sea una red oculta</translation>
    </message>
    <message>
        <source>Network names (SSIDs) can be spoofed. Use this feature only for networks you trust.</source>
        <translation>Los nombres de red (SSID) se pueden suplantar. Usa esta función solo con redes de tu confianza.</translation>
    </message>
    <message>
        <source>Network Security</source>
        <translation>Seguridad de red</translation>
    </message>
    <message>
        <source>Network Settings</source>
        <translation>Ajustes de red</translation>
    </message>
    <message>
        <source>Network Type</source>
        <translation>Tipo de red</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nunca</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Nuevo</translation>
    </message>
    <message>
        <source>New Domains</source>
        <translation>Dominios nuevos</translation>
    </message>
    <message>
        <source>New Name</source>
        <translation>Nuevo nombre</translation>
    </message>
    <message>
        <source>New Password</source>
        <translation>Nueva contraseña</translation>
    </message>
    <message>
        <source>New PIN</source>
        <translation>Nuevo PIN</translation>
    </message>
    <message>
        <source>New PIN must be different</source>
        <translation>El nuevo PIN debe ser distinto</translation>
    </message>
    <message>
        <source>Newest %1 matches of %2 logged queries</source>
        <translation>Las %1 coincidencias más recientes de %2 consultas registradas</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Siguiente</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>No app activity recorded yet</source>
        <translation>Aún no hay actividad de apps registrada</translation>
    </message>
    <message>
        <source>No blocked domains yet</source>
        <translation>Aún no hay dominios bloqueados</translation>
    </message>
    <message>
        <source>No blocked queries yet</source>
        <translation>Aún no hay consultas bloqueadas</translation>
    </message>
    <message>
        <source>No connection - using cached data</source>
        <translation>Sin conexión - usando datos en caché</translation>
    </message>
    <message>
        <source>No data yet</source>
        <translation>Aún no hay datos</translation>
    </message>
    <message>
        <source>No Devices Protected</source>
        <translation>No hay dispositivos protegidos</translation>
    </message>
    <message>
        <source>No dialog? Click 'Open Help Page' below</source>
        <translation>¿No aparece ningún cuadro? Haz clic en «Abrir página de ayuda» abajo</translation>
    </message>
    <message>
        <source>No DNS Queries</source>
        <translation>No hay consultas DNS</translation>
    </message>
    <message>
        <source>No domain among %1 logged queries contains “%2”.</source>
        <translation>Ningún dominio de las %1 consultas registradas contiene «%2».</translation>
    </message>
    <message>
        <source>No logged query passes this filter.</source>
        <translation>Ninguna consulta registrada pasa este filtro.</translation>
    </message>
    <message>
        <source>No Matching Queries</source>
        <translation>No hay consultas coincidentes</translation>
    </message>
    <message>
        <source>No more than 8 digits</source>
        <translation>Como máximo 8 dígitos</translation>
    </message>
    <message>
        <source>No nearby networks found</source>
        <translation>No se han encontrado redes cercanas</translation>
    </message>
    <message>
        <source>No networks configured</source>
        <translation>No hay redes configuradas</translation>
    </message>
    <message>
        <source>No passkey credential was returned.</source>
        <translation>No se ha devuelto ninguna credencial de llave de acceso.</translation>
    </message>
    <message>
        <source>No Passkeys</source>
        <translation>No hay llaves de acceso</translation>
    </message>
    <message>
        <source>No password needed</source>
        <translation>Sin necesidad de contraseña</translation>
    </message>
    <message>
        <source>No trusted networks</source>
        <translation>No hay redes de confianza</translation>
    </message>
    <message>
        <source>No valid verification code found. Please request a new one.</source>
        <translation>No se ha encontrado ningún código de verificación válido. Solicita uno nuevo.</translation>
    </message>
    <message>
        <source>No website data recorded yet</source>
        <translation>Aún no hay datos de sitios web registrados</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Ninguno</translation>
    </message>
    <message>
        <source>None (not logged in)</source>
        <translation>Ninguna (sin sesión iniciada)</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Normal Protection</source>
        <translation>Protección normal</translation>
    </message>
    <message>
        <source>Not a valid domain name</source>
        <translation>No es un nombre de dominio válido</translation>
    </message>
    <message>
        <source>Not authenticated. Please sign in.</source>
        <translation>Sin autenticar. Inicia sesión.</translation>
    </message>
    <message>
        <source>Not blocking</source>
        <translation>Sin bloquear</translation>
    </message>
    <message>
        <source>Not connected to Wi-Fi</source>
        <translation>Sin conexión Wi-Fi</translation>
    </message>
    <message>
        <source>Not Determined</source>
        <translation>Sin determinar</translation>
    </message>
    <message>
        <source>Not downloaded yet</source>
        <translation>Aún no se ha descargado</translation>
    </message>
    <message>
        <source>Not Installed</source>
        <translation>No instalado</translation>
    </message>
    <message>
        <source>Not trusted while parental controls are locked: it must first be confirmed on this network with the PIN.</source>
        <translation>No es de confianza con el control parental bloqueado: primero debe confirmarse en esta red con el PIN.</translation>
    </message>
    <message>
        <source>not verified</source>
        <translation>sin verificar</translation>
    </message>
    <message>
        <source>Nothing protects this computer yet: Ferrow's set-up is not complete. Open Ferrow again to finish it.</source>
        <translation>Todavía nada protege este ordenador: la configuración de Ferrow no está completa. Vuelve a abrir Ferrow para terminarla.</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Notificaciones</translation>
    </message>
    <message>
        <source>Notify when a downloaded blocklist makes protection active</source>
        <translation>Avisar cuando una lista de bloqueo descargada active la protección</translation>
    </message>
    <message>
        <source>Notify when joining or leaving trusted networks</source>
        <translation>Avisar al entrar en una red de confianza o salir de ella</translation>
    </message>
    <message>
        <source>Notify when protection is enabled or paused</source>
        <translation>Avisar cuando la protección se active o se pause</translation>
    </message>
    <message>
        <source>now</source>
        <translation>ahora</translation>
    </message>
    <message>
        <source>Now enable the Content Filter Extension for complete protection.</source>
        <translation>Ahora activa la extensión de filtro de contenido para tener una protección completa.</translation>
    </message>
    <message>
        <source>Now let's enable DNS filtering to start blocking ads and trackers.</source>
        <translation>Ahora vamos a activar el filtrado DNS para empezar a bloquear anuncios y rastreadores.</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains (+%@ new).</source>
        <translation>Ahora te protege de %@ dominios (+%@ nuevos).</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains.</source>
        <translation>Ahora te protege de %@ dominios.</translation>
    </message>
    <message>
        <source>Numbers only</source>
        <translation>Solo números</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Sin conexión</translation>
    </message>
    <message>
        <source>Offline (%1)</source>
        <translation>Sin conexión (%1)</translation>
    </message>
    <message>
        <source>Offline mode</source>
        <translation>Modo sin conexión</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>On, locked</source>
        <translation>Activado, bloqueado</translation>
    </message>
    <message>
        <source>On, unlocked</source>
        <translation>Activado, desbloqueado</translation>
    </message>
    <message>
        <source>Onboarding Tour</source>
        <translation>Recorrido de bienvenida</translation>
    </message>
    <message>
        <source>One last step! Enable the content filter for complete protection.</source>
        <translation>¡Un último paso! Activa el filtro de contenido para tener una protección completa.</translation>
    </message>
    <message>
        <source>Only members of the group “%1” can see statistics and the query log. Protection is not affected.</source>
        <translation>Solo los miembros del grupo «%1» pueden ver las estadísticas y el registro de consultas. La protección no se ve afectada.</translation>
    </message>
    <message>
        <source>Only members of the group “%1” see statistics.</source>
        <translation>Solo los miembros del grupo «%1» ven las estadísticas.</translation>
    </message>
    <message>
        <source>Oops! Wrong Button</source>
        <translation>¡Vaya! Botón equivocado</translation>
    </message>
    <message>
        <source>Open Ferrow</source>
        <translation>Abrir Ferrow</translation>
    </message>
    <message>
        <source>Open Ferrow in a window</source>
        <translation>Abrir Ferrow en una ventana</translation>
    </message>
    <message>
        <source>Open Help Page</source>
        <translation>Abrir página de ayuda</translation>
    </message>
    <message>
        <source>Open in window</source>
        <translation>Abrir en una ventana</translation>
    </message>
    <message>
        <source>Open Settings</source>
        <translation>Abrir Configuración</translation>
    </message>
    <message>
        <source>Open Source</source>
        <translation>Código abierto</translation>
    </message>
    <message>
        <source>Open Source Acknowledgments</source>
        <translation>Agradecimientos de código abierto</translation>
    </message>
    <message>
        <source>Opened earlier</source>
        <translation>Abiertas antes</translation>
    </message>
    <message>
        <source>Opens Ferrow's set-up</source>
        <translation>Abre la configuración de Ferrow</translation>
    </message>
    <message>
        <source>Opens the repair of Ferrow's set-up</source>
        <translation>Abre la reparación de la configuración de Ferrow</translation>
    </message>
    <message>
        <source>Operation timed out</source>
        <translation>Se ha agotado el tiempo de espera</translation>
    </message>
    <message>
        <source>Optional</source>
        <translation>Opcional</translation>
    </message>
    <message>
        <source>or</source>
        <translation>o</translation>
    </message>
    <message>
        <source>Or select individually:</source>
        <translation>O elige una por una:</translation>
    </message>
    <message>
        <source>Other AI Services</source>
        <translation>Otros servicios de IA</translation>
    </message>
    <message>
        <source>Other Apps</source>
        <translation>Otras apps</translation>
    </message>
    <message>
        <source>Other Devices</source>
        <translation>Otros dispositivos</translation>
    </message>
    <message>
        <source>Other Social Networks</source>
        <translation>Otras redes sociales</translation>
    </message>
    <message>
        <source>Parental control is not enabled</source>
        <translation>El control parental no está activado</translation>
    </message>
    <message>
        <source>Parental control is on, but its PIN could not be read. An administrator must reset parental control before a new PIN can be set.</source>
        <translation>El control parental está activado, pero no se pudo leer su PIN. Un administrador debe restablecer el control parental antes de poder establecer un PIN nuevo.</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Control parental</translation>
    </message>
    <message>
        <source>Parental controls are active. Click to enter PIN and unlock settings.</source>
        <translation>El control parental está activo. Haz clic para introducir el PIN y desbloquear los ajustes.</translation>
    </message>
    <message>
        <source>Parental controls are locked, so Ferrow keeps running. Start Ferrow again to open its window; unlock the settings there to quit.</source>
        <translation>El control parental está bloqueado, así que Ferrow sigue en ejecución. Abre Ferrow de nuevo para ver su ventana; desbloquea allí los ajustes para salir.</translation>
    </message>
    <message>
        <source>Parental controls are not enabled</source>
        <translation>El control parental no está activado</translation>
    </message>
    <message>
        <source>Parental Controls Disabled</source>
        <translation>Control parental desactivado</translation>
    </message>
    <message>
        <source>Parental Controls Enabled</source>
        <translation>Control parental activado</translation>
    </message>
    <message>
        <source>Passkey</source>
        <translation>Llave de acceso</translation>
    </message>
    <message>
        <source>Passkey Added!</source>
        <translation>¡Llave de acceso añadida!</translation>
    </message>
    <message>
        <source>Passkey Name</source>
        <translation>Nombre de la llave de acceso</translation>
    </message>
    <message>
        <source>Passkey name</source>
        <translation>Nombre de la llave de acceso</translation>
    </message>
    <message>
        <source>Passkey Promotion</source>
        <translation>Sugerencia de llave de acceso</translation>
    </message>
    <message>
        <source>Passkeys</source>
        <translation>Llaves de acceso</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Password requirements: all 5 requirements met</source>
        <translation>Requisitos de la contraseña: se cumplen los 5 requisitos</translation>
    </message>
    <message>
        <source>Password Reset!</source>
        <translation>¡Contraseña restablecida!</translation>
    </message>
    <message>
        <source>Password strength: Fair or better</source>
        <translation>Seguridad de la contraseña: aceptable o superior</translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation>Las contraseñas no coinciden</translation>
    </message>
    <message>
        <source>Passwords match</source>
        <translation>Las contraseñas coinciden</translation>
    </message>
    <message>
        <source>Passwords must match</source>
        <translation>Las contraseñas deben coincidir</translation>
    </message>
    <message>
        <source>Paste the reset token from your email</source>
        <translation>Pega el token de restablecimiento que recibiste por correo</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausar</translation>
    </message>
    <message>
        <source>Pause live updates</source>
        <translation>Pausar las actualizaciones en directo</translation>
    </message>
    <message>
        <source>Pause protection</source>
        <translation>Pausar la protección</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>En pausa</translation>
    </message>
    <message>
        <source>Pausing protection</source>
        <translation>Pausando la protección</translation>
    </message>
    <message>
        <source>Pausing...</source>
        <translation>Pausando...</translation>
    </message>
    <message>
        <source>Pending</source>
        <translation>Pendiente</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>PIN changed successfully!</source>
        <translation>¡PIN cambiado correctamente!</translation>
    </message>
    <message>
        <source>PIN must be 4-8 digits</source>
        <translation>El PIN debe tener entre 4 y 8 dígitos</translation>
    </message>
    <message>
        <source>PINs don't match</source>
        <translation>Los PIN no coinciden</translation>
    </message>
    <message>
        <source>PINs match</source>
        <translation>Los PIN coinciden</translation>
    </message>
    <message>
        <source>Piracy</source>
        <translation>Piratería</translation>
    </message>
    <message>
        <source>Please approve the Content Filter Extension in the authentication dialog.</source>
        <translation>Aprueba la extensión de filtro de contenido en el cuadro de autenticación.</translation>
    </message>
    <message>
        <source>Please approve the DNS Proxy Extension in the authentication dialog.</source>
        <translation>Aprueba la extensión de proxy DNS en el cuadro de autenticación.</translation>
    </message>
    <message>
        <source>Please choose a data region to continue.</source>
        <translation>Elige una región de datos para continuar.</translation>
    </message>
    <message>
        <source>Please choose a valid data region.</source>
        <translation>Elige una región de datos válida.</translation>
    </message>
    <message>
        <source>Please enable the Content Filter in the authentication dialog.</source>
        <translation>Activa el filtro de contenido en el cuadro de autenticación.</translation>
    </message>
    <message>
        <source>Please enter a valid email address</source>
        <translation>Introduce una dirección de correo válida</translation>
    </message>
    <message>
        <source>Please select a data region</source>
        <translation>Selecciona una región de datos</translation>
    </message>
    <message>
        <source>Please sign in to manage devices.</source>
        <translation>Inicia sesión para gestionar los dispositivos.</translation>
    </message>
    <message>
        <source>Pop-up Ads</source>
        <translation>Anuncios emergentes</translation>
    </message>
    <message>
        <source>Powers embedded LinkedIn content and Sign in with LinkedIn, and tracks it.</source>
        <translation>Hace funcionar el contenido insertado de LinkedIn e «Iniciar sesión con LinkedIn», y los rastrea.</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Preparando</translation>
    </message>
    <message>
        <source>Present</source>
        <translation>Presente</translation>
    </message>
    <message>
        <source>Pressed</source>
        <translation>Pulsado</translation>
    </message>
    <message>
        <source>Prevent DNS filter bypasses</source>
        <translation>Impedir que se eluda el filtro DNS</translation>
    </message>
    <message>
        <source>Primary</source>
        <translation>Principal</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>Política de privacidad</translation>
    </message>
    <message>
        <source>Pro</source>
        <translation>Pro</translation>
    </message>
    <message>
        <source>Pro Protection</source>
        <translation>Protección Pro</translation>
    </message>
    <message>
        <source>Pro++</source>
        <translation>Pro++</translation>
    </message>
    <message>
        <source>Pro++ Protection</source>
        <translation>Protección Pro++</translation>
    </message>
    <message>
        <source>Process %1</source>
        <translation>Proceso %1</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Procesando...</translation>
    </message>
    <message>
        <source>Product Updates</source>
        <translation>Novedades del producto</translation>
    </message>
    <message>
        <source>Protect settings with a PIN</source>
        <translation>Proteger los ajustes con un PIN</translation>
    </message>
    <message>
        <source>Protected</source>
        <translation>Protegido</translation>
    </message>
    <message>
        <source>Protected names are always allowed</source>
        <translation>Los nombres protegidos siempre se permiten</translation>
    </message>
    <message>
        <source>Protected Settings</source>
        <translation>Ajustes protegidos</translation>
    </message>
    <message>
        <source>Protecting you from %@ domains.</source>
        <translation>Te protege de %@ dominios.</translation>
    </message>
    <message>
        <source>Protection</source>
        <translation>Protección</translation>
    </message>
    <message>
        <source>Protection Active</source>
        <translation>Protección activa</translation>
    </message>
    <message>
        <source>Protection Changes</source>
        <translation>Cambios de protección</translation>
    </message>
    <message>
        <source>Protection Enabled</source>
        <translation>Protección activada</translation>
    </message>
    <message>
        <source>Protection is enabled. Click to pause.</source>
        <translation>La protección está activada. Haz clic para pausarla.</translation>
    </message>
    <message>
        <source>Protection is not working now, and quitting leaves it so. Open Ferrow again to repair it.</source>
        <translation>La protección no funciona ahora, y salir la deja así. Vuelve a abrir Ferrow para repararla.</translation>
    </message>
    <message>
        <source>Protection is paused until the set-up is complete. Click to set up.</source>
        <translation>La protección está en pausa hasta que se complete la configuración. Haz clic para configurarla.</translation>
    </message>
    <message>
        <source>Protection is paused. Click to resume.</source>
        <translation>La protección está en pausa. Haz clic para reanudarla.</translation>
    </message>
    <message>
        <source>Protection Level</source>
        <translation>Nivel de protección</translation>
    </message>
    <message>
        <source>Protection Locked</source>
        <translation>Protección bloqueada</translation>
    </message>
    <message>
        <source>Protection Not Changed</source>
        <translation>La protección no ha cambiado</translation>
    </message>
    <message>
        <source>Protection Paused</source>
        <translation>Protección en pausa</translation>
    </message>
    <message>
        <source>Protection paused. Your DNS queries are no longer filtered.</source>
        <translation>Protección en pausa. Tus consultas DNS ya no se filtran.</translation>
    </message>
    <message>
        <source>Protection Starting</source>
        <translation>Iniciando la protección</translation>
    </message>
    <message>
        <source>Protection starting</source>
        <translation>Iniciando la protección</translation>
    </message>
    <message>
        <source>Protection starts once Ferrow's set-up is complete.</source>
        <translation>La protección empieza en cuanto se complete la configuración de Ferrow.</translation>
    </message>
    <message>
        <source>Protection starts when the first blocklist download completes.</source>
        <translation>La protección empieza cuando termina la primera descarga de la lista de bloqueo.</translation>
    </message>
    <message>
        <source>Protection Statistics</source>
        <translation>Estadísticas de protección</translation>
    </message>
    <message>
        <source>Protection stays on: the DNS proxy and the content filter keep running as system services.</source>
        <translation>La protección sigue activa: el proxy DNS y el filtro de contenido siguen funcionando como servicios del sistema.</translation>
    </message>
    <message>
        <source>Protection stays paused: quitting does not switch it back on. Open Ferrow again to enable it.</source>
        <translation>La protección sigue en pausa: salir no la vuelve a activar. Vuelve a abrir Ferrow para activarla.</translation>
    </message>
    <message>
        <source>Protection toggle is locked by parental controls.</source>
        <translation>El control parental bloquea el interruptor de protección.</translation>
    </message>
    <message>
        <source>Protection Unavailable</source>
        <translation>Protección no disponible</translation>
    </message>
    <message>
        <source>Protection unavailable. Open Ferrow to set up.</source>
        <translation>Protección no disponible. Abre Ferrow para configurarla.</translation>
    </message>
    <message>
        <source>Protection Updated</source>
        <translation>Protección actualizada</translation>
    </message>
    <message>
        <source>Protects you from malware and phishing</source>
        <translation>Te protege del malware y el phishing</translation>
    </message>
    <message>
        <source>Queries will appear when protection is active</source>
        <translation>Las consultas aparecerán cuando la protección esté activa</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Quit Disabled (Always-On Mode)</source>
        <translation>Salida desactivada (modo siempre activo)</translation>
    </message>
    <message>
        <source>Quit Ferrow</source>
        <translation>Salir de Ferrow</translation>
    </message>
    <message>
        <source>Quit Ferrow?</source>
        <translation>¿Salir de Ferrow?</translation>
    </message>
    <message>
        <source>Quit Locked (Parental Controls)</source>
        <translation>Salida bloqueada (control parental)</translation>
    </message>
    <message>
        <source>Quit Protection</source>
        <translation>Protección al salir</translation>
    </message>
    <message>
        <source>Quitting switches protection back on: a trusted Wi-Fi network pauses it only while Ferrow runs.</source>
        <translation>Al salir, la protección se vuelve a activar: una red Wi-Fi de confianza solo la pausa mientras Ferrow está abierto.</translation>
    </message>
    <message>
        <source>Re-enter new PIN</source>
        <translation>Vuelve a introducir el nuevo PIN</translation>
    </message>
    <message>
        <source>Re-enter PIN</source>
        <translation>Vuelve a introducir el PIN</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Preparado</translation>
    </message>
    <message>
        <source>Ready to install</source>
        <translation>Lista para instalar</translation>
    </message>
    <message>
        <source>Ready to verify</source>
        <translation>Listo para verificar</translation>
    </message>
    <message>
        <source>Receive emails about new features and improvements</source>
        <translation>Recibe correos sobre nuevas funciones y mejoras</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Recibido</translation>
    </message>
    <message>
        <source>Recommended</source>
        <translation>Recomendado</translation>
    </message>
    <message>
        <source>Recommended option</source>
        <translation>Opción recomendada</translation>
    </message>
    <message>
        <source>Reconnecting to Your Account</source>
        <translation>Reconectando con tu cuenta</translation>
    </message>
    <message>
        <source>Refresh blocklist now</source>
        <translation>Actualizar la lista de bloqueo ahora</translation>
    </message>
    <message>
        <source>Refresh status</source>
        <translation>Actualizar estado</translation>
    </message>
    <message>
        <source>Refresh Token</source>
        <translation>Token de actualización</translation>
    </message>
    <message>
        <source>Refreshed successfully</source>
        <translation>Actualizado correctamente</translation>
    </message>
    <message>
        <source>Refreshed — expires %1</source>
        <translation>Actualizado — caduca: %1</translation>
    </message>
    <message>
        <source>refreshToken, pendingRefreshToken from the keyring</source>
        <translation>refreshToken, pendingRefreshToken del depósito de claves</translation>
    </message>
    <message>
        <source>Registered Passkeys</source>
        <translation>Llaves de acceso registradas</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>Recordármelo más tarde</translation>
    </message>
    <message>
        <source>Remove Device</source>
        <translation>Quitar dispositivo</translation>
    </message>
    <message>
        <source>Remove Device?</source>
        <translation>¿Quitar el dispositivo?</translation>
    </message>
    <message>
        <source>Remove Domain</source>
        <translation>Quitar dominio</translation>
    </message>
    <message>
        <source>Remove Network</source>
        <translation>Quitar red</translation>
    </message>
    <message>
        <source>Remove This Device?</source>
        <translation>¿Quitar este dispositivo?</translation>
    </message>
    <message>
        <source>Removing...</source>
        <translation>Quitando...</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Cambiar nombre</translation>
    </message>
    <message>
        <source>Rename Device</source>
        <translation>Cambiar nombre del dispositivo</translation>
    </message>
    <message>
        <source>Rename Passkey</source>
        <translation>Cambiar nombre de la llave de acceso</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>Reparar</translation>
    </message>
    <message>
        <source>Repair protection</source>
        <translation>Reparar la protección</translation>
    </message>
    <message>
        <source>Repair Setup</source>
        <translation>Reparar configuración</translation>
    </message>
    <message>
        <source>Request password reset email</source>
        <translation>Solicitar correo para restablecer la contraseña</translation>
    </message>
    <message>
        <source>Requirements</source>
        <translation>Requisitos</translation>
    </message>
    <message>
        <source>Resend in %llds</source>
        <translation>Reenviar en %lld s</translation>
    </message>
    <message>
        <source>Resend Verification Email</source>
        <translation>Reenviar correo de verificación</translation>
    </message>
    <message>
        <source>Reset &amp; Go to Home</source>
        <translation>Restablecer e ir a Inicio</translation>
    </message>
    <message>
        <source>Reset Passkey Promotion</source>
        <translation>Restablecer sugerencia de llave de acceso</translation>
    </message>
    <message>
        <source>Reset Password</source>
        <translation>Restablecer contraseña</translation>
    </message>
    <message>
        <source>Reset the onboarding tour and contextual tips to replay the full first-time user experience.</source>
        <translation>Restablece el recorrido de bienvenida y los consejos contextuales para volver a ver toda la experiencia del primer uso.</translation>
    </message>
    <message>
        <source>Reset the passkey setup promotion state to re-show the post-registration prompt and signed-in nag banner.</source>
        <translation>Restablece el estado de la sugerencia de configurar una llave de acceso para volver a mostrar el aviso posterior al registro y el banner de recordatorio con la sesión iniciada.</translation>
    </message>
    <message>
        <source>Reset Token</source>
        <translation>Token de restablecimiento</translation>
    </message>
    <message>
        <source>Resetting...</source>
        <translation>Restableciendo...</translation>
    </message>
    <message>
        <source>Resource not found.</source>
        <translation>No se ha encontrado el recurso.</translation>
    </message>
    <message>
        <source>Restoring session</source>
        <translation>Restaurando la sesión</translation>
    </message>
    <message>
        <source>Restricted</source>
        <translation>Restringido</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reanudar</translation>
    </message>
    <message>
        <source>Resume live updates</source>
        <translation>Reanudar las actualizaciones en directo</translation>
    </message>
    <message>
        <source>Resume Protection</source>
        <translation>Reanudar la protección</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Retry Now</source>
        <translation>Reintentar ahora</translation>
    </message>
    <message>
        <source>Roku Tracking</source>
        <translation>Rastreo de Roku</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>En ejecución</translation>
    </message>
    <message>
        <source>Samsung Tracking</source>
        <translation>Rastreo de Samsung</translation>
    </message>
    <message>
        <source>Save Changes</source>
        <translation>Guardar cambios</translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation>Guardando...</translation>
    </message>
    <message>
        <source>Scanning for nearby Wi-Fi networks…</source>
        <translation>Buscando redes Wi-Fi cercanas…</translation>
    </message>
    <message>
        <source>Search domains...</source>
        <translation>Buscar dominios...</translation>
    </message>
    <message>
        <source>Searching the query log…</source>
        <translation>Buscando en el registro de consultas…</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Buscando…</translation>
    </message>
    <message>
        <source>Secondary</source>
        <translation>Secundario</translation>
    </message>
    <message>
        <source>Secondary text</source>
        <translation>Texto secundario</translation>
    </message>
    <message>
        <source>Secure your account</source>
        <translation>Protege tu cuenta</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Seguridad</translation>
    </message>
    <message>
        <source>Security Threats</source>
        <translation>Amenazas de seguridad</translation>
    </message>
    <message>
        <source>See how many threats Ferrow has blocked today. Click for detailed statistics.</source>
        <translation>Mira cuántas amenazas ha bloqueado Ferrow hoy. Haz clic para ver estadísticas detalladas.</translation>
    </message>
    <message>
        <source>Select a data region</source>
        <translation>Selecciona una región de datos</translation>
    </message>
    <message>
        <source>Select a region...</source>
        <translation>Selecciona una región...</translation>
    </message>
    <message>
        <source>Send Reset Link</source>
        <translation>Enviar enlace</translation>
    </message>
    <message>
        <source>Sending...</source>
        <translation>Enviando...</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Enviado</translation>
    </message>
    <message>
        <source>Server temporarily unavailable</source>
        <translation>Servidor no disponible temporalmente</translation>
    </message>
    <message>
        <source>Session expired. Please sign in again.</source>
        <translation>La sesión ha caducado. Vuelve a iniciar sesión.</translation>
    </message>
    <message>
        <source>Session refresh pending</source>
        <translation>Actualización de la sesión pendiente</translation>
    </message>
    <message>
        <source>Session restore pending</source>
        <translation>Restauración de la sesión pendiente</translation>
    </message>
    <message>
        <source>Session State</source>
        <translation>Estado de la sesión</translation>
    </message>
    <message>
        <source>Set Up</source>
        <translation>Configurar</translation>
    </message>
    <message>
        <source>Set Up Passkey</source>
        <translation>Configurar llave de acceso</translation>
    </message>
    <message>
        <source>Set Up PIN</source>
        <translation>Configurar PIN</translation>
    </message>
    <message>
        <source>Set up protection</source>
        <translation>Configurar la protección</translation>
    </message>
    <message>
        <source>Set Up Protection…</source>
        <translation>Configurar la protección…</translation>
    </message>
    <message>
        <source>Setting Up...</source>
        <translation>Configurando...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Settings are locked. Click to unlock with your PIN.</source>
        <translation>Los ajustes están bloqueados. Haz clic para desbloquearlos con tu PIN.</translation>
    </message>
    <message>
        <source>Settings are locked. Unlock parental controls to make changes.</source>
        <translation>Los ajustes están bloqueados. Desbloquea el control parental para hacer cambios.</translation>
    </message>
    <message>
        <source>Settings are protected with a PIN</source>
        <translation>Los ajustes están protegidos con un PIN</translation>
    </message>
    <message>
        <source>Settings Locked</source>
        <translation>Ajustes bloqueados</translation>
    </message>
    <message>
        <source>Settings locked</source>
        <translation>Ajustes bloqueados</translation>
    </message>
    <message>
        <source>Settings PIN</source>
        <translation>PIN de ajustes</translation>
    </message>
    <message>
        <source>Settings Unlocked</source>
        <translation>Ajustes desbloqueados</translation>
    </message>
    <message>
        <source>Settings unlocked</source>
        <translation>Ajustes desbloqueados</translation>
    </message>
    <message>
        <source>Show addresses (%1)</source>
        <translation>Mostrar direcciones (%1)</translation>
    </message>
    <message>
        <source>Show All Queries</source>
        <translation>Mostrar todas las consultas</translation>
    </message>
    <message>
        <source>Show Categories and Logs in the sidebar</source>
        <translation>Mostrar Categorías y Registros en la barra lateral</translation>
    </message>
    <message>
        <source>Showing %d of %d entries</source>
        <translation>Mostrando %d de %d entradas</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Iniciar sesión</translation>
    </message>
    <message>
        <source>Sign in faster with a passkey</source>
        <translation>Inicia sesión más rápido con una llave de acceso</translation>
    </message>
    <message>
        <source>Sign in securely with a passkey. Passkeys are kept in this computer's keyring.</source>
        <translation>Inicia sesión de forma segura con una llave de acceso. Las llaves de acceso se guardan en el llavero de este equipo.</translation>
    </message>
    <message>
        <source>Sign In to Ferrow</source>
        <translation>Iniciar sesión en Ferrow</translation>
    </message>
    <message>
        <source>Sign in to your account</source>
        <translation>Inicia sesión en tu cuenta</translation>
    </message>
    <message>
        <source>Sign in with a passkey on this computer</source>
        <translation>Inicia sesión con una llave de acceso en este equipo</translation>
    </message>
    <message>
        <source>Sign In with Email</source>
        <translation>Iniciar sesión con correo</translation>
    </message>
    <message>
        <source>Sign in with one confirmation</source>
        <translation>Inicia sesión con una sola confirmación</translation>
    </message>
    <message>
        <source>Sign In with Passkey</source>
        <translation>Iniciar sesión con llave de acceso</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>Cerrar sesión</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Sesión iniciada como %1</translation>
    </message>
    <message>
        <source>Signing In...</source>
        <translation>Iniciando sesión...</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Omitir</translation>
    </message>
    <message>
        <source>Skip for now</source>
        <translation>Omitir por ahora</translation>
    </message>
    <message>
        <source>Snapchat</source>
        <translation>Snapchat</translation>
    </message>
    <message>
        <source>Social Media</source>
        <translation>Redes sociales</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>Actualización de software</translation>
    </message>
    <message>
        <source>Some components need attention. Repair Setup</source>
        <translation>Algunos componentes necesitan atención. Reparar configuración</translation>
    </message>
    <message>
        <source>Something went wrong. Please try again.</source>
        <translation>Algo ha salido mal. Vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Standard blocking - good balance of protection</source>
        <translation>Bloqueo estándar - buen equilibrio de protección</translation>
    </message>
    <message>
        <source>Standard Categories</source>
        <translation>Categorías estándar</translation>
    </message>
    <message>
        <source>Standard threat protection - balanced coverage</source>
        <translation>Protección estándar contra amenazas - cobertura equilibrada</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>En espera</translation>
    </message>
    <message>
        <source>Start Ferrow automatically when you log in</source>
        <translation>Iniciar Ferrow automáticamente al iniciar sesión</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Iniciando</translation>
    </message>
    <message>
        <source>Startup</source>
        <translation>Arranque</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>States</source>
        <translation>Estados</translation>
    </message>
    <message>
        <source>Statistics Need Group Membership</source>
        <translation>Las estadísticas requieren pertenecer a un grupo</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>Step %d of %d</source>
        <translation>Paso %d de %d</translation>
    </message>
    <message>
        <source>Step 2 of 3</source>
        <translation>Paso 2 de 3</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Deteniéndose</translation>
    </message>
    <message>
        <source>Strong</source>
        <translation>Fuerte</translation>
    </message>
    <message>
        <source>Stronger Protection</source>
        <translation>Protección reforzada</translation>
    </message>
    <message>
        <source>Suspicious Domains</source>
        <translation>Dominios sospechosos</translation>
    </message>
    <message>
        <source>System Default</source>
        <translation>Predeterminado del sistema</translation>
    </message>
    <message>
        <source>System Services</source>
        <translation>Servicios del sistema</translation>
    </message>
    <message>
        <source>System-wide logging verbosity</source>
        <translation>Nivel de detalle del registro en todo el sistema</translation>
    </message>
    <message>
        <source>Terms of Service</source>
        <translation>Términos del servicio</translation>
    </message>
    <message>
        <source>Tertiary text</source>
        <translation>Texto terciario</translation>
    </message>
    <message>
        <source>The administrator's approval was not given.</source>
        <translation>No se dio la aprobación del administrador.</translation>
    </message>
    <message>
        <source>The blocklist could not be saved.</source>
        <translation>No se pudo guardar la lista de bloqueo.</translation>
    </message>
    <message>
        <source>The blocklist download failed. Ferrow keeps retrying.</source>
        <translation>No se ha podido descargar la lista de bloqueo. Ferrow lo sigue intentando.</translation>
    </message>
    <message>
        <source>The blocklist manager went away</source>
        <translation>El gestor de la lista de bloqueo ya no está disponible</translation>
    </message>
    <message>
        <source>The compiled DNS blocklist distributed with this application is licensed under GPL-3.0. Its corresponding source code, the v4tool compiler, is available at ferrow.app/source/v4tool.</source>
        <translation>La lista de bloqueo DNS compilada que se distribuye con esta aplicación tiene licencia GPL-3.0. Su código fuente correspondiente, el compilador v4tool, está disponible en ferrow.app/source/v4tool.</translation>
    </message>
    <message>
        <source>The content filter could not be enabled</source>
        <translation>No se pudo activar el filtro de contenido</translation>
    </message>
    <message>
        <source>The Content Filter Extension could not be enabled</source>
        <translation>No se pudo activar la extensión de filtro de contenido</translation>
    </message>
    <message>
        <source>The daemon cannot be reached</source>
        <translation>No se puede contactar con el servicio</translation>
    </message>
    <message>
        <source>The disk is full.</source>
        <translation>El disco está lleno.</translation>
    </message>
    <message>
        <source>The disk is read-only.</source>
        <translation>El disco es de solo lectura.</translation>
    </message>
    <message>
        <source>The DNS proxy did not start.</source>
        <translation>El proxy DNS no se inició.</translation>
    </message>
    <message>
        <source>The DNS Proxy Extension could not be enabled</source>
        <translation>No se pudo activar la extensión de proxy DNS</translation>
    </message>
    <message>
        <source>The DNS Proxy Extension intercepts and filters DNS requests to block ads and trackers.</source>
        <translation>La extensión de proxy DNS intercepta y filtra las solicitudes DNS para bloquear anuncios y rastreadores.</translation>
    </message>
    <message>
        <source>The DNS proxy is not answering</source>
        <translation>El proxy DNS no responde</translation>
    </message>
    <message>
        <source>The DNS proxy is not answering. Repair it in Settings.</source>
        <translation>El proxy DNS no responde. Repáralo en Ajustes.</translation>
    </message>
    <message>
        <source>The DNS proxy is not installed</source>
        <translation>El proxy DNS no está instalado</translation>
    </message>
    <message>
        <source>The DNS proxy is not installed. Repair it in Settings.</source>
        <translation>El proxy DNS no está instalado. Repáralo en Ajustes.</translation>
    </message>
    <message>
        <source>The DNS proxy is not running</source>
        <translation>El proxy DNS no se está ejecutando</translation>
    </message>
    <message>
        <source>The DNS proxy is not running. Repair it in Settings.</source>
        <translation>El proxy DNS no se está ejecutando. Repáralo en Ajustes.</translation>
    </message>
    <message>
        <source>The DNS proxy is starting.</source>
        <translation>El proxy DNS se está iniciando.</translation>
    </message>
    <message>
        <source>The DNS proxy waits for an administrator's approval.</source>
        <translation>El proxy DNS espera la aprobación de un administrador.</translation>
    </message>
    <message>
        <source>The domain name is longer than 253 characters</source>
        <translation>El nombre de dominio supera los 253 caracteres</translation>
    </message>
    <message>
        <source>The download server answered with an error.</source>
        <translation>El servidor de descarga respondió con un error.</translation>
    </message>
    <message>
        <source>The download server could not be reached.</source>
        <translation>No se pudo conectar con el servidor de descarga.</translation>
    </message>
    <message>
        <source>The downloaded blocklist was damaged.</source>
        <translation>La lista de bloqueo descargada estaba dañada.</translation>
    </message>
    <message>
        <source>The extension approval timed out. Please try again and click "Authenticate" instead of "Cancel".</source>
        <translation>Se ha agotado el tiempo para aprobar la extensión. Vuelve a intentarlo y haz clic en "Autenticar" en lugar de "Cancelar".</translation>
    </message>
    <message>
        <source>The extension could not be enabled. Please try again and click "Authenticate" instead of "Cancel".</source>
        <translation>No se pudo activar la extensión. Vuelve a intentarlo y haz clic en "Autenticar" en lugar de "Cancelar".</translation>
    </message>
    <message>
        <source>The file could not be removed.</source>
        <translation>No se pudo eliminar el archivo.</translation>
    </message>
    <message>
        <source>The file could not be written.</source>
        <translation>No se pudo escribir el archivo.</translation>
    </message>
    <message>
        <source>The folder could not be created.</source>
        <translation>No se pudo crear la carpeta.</translation>
    </message>
    <message>
        <source>The keyring did not store it, so you will be signed out when Ferrow quits.</source>
        <translation>El llavero no la ha guardado, así que se cerrará tu sesión cuando Ferrow se cierre.</translation>
    </message>
    <message>
        <source>The keyring that holds your sign-in is locked. Unlock it to reach your account.</source>
        <translation>El llavero que guarda tu inicio de sesión está bloqueado. Desbloquéalo para acceder a tu cuenta.</translation>
    </message>
    <message>
        <source>The server returned an invalid passkey challenge.</source>
        <translation>El servidor ha devuelto un desafío de llave de acceso no válido.</translation>
    </message>
    <message>
        <source>The state of the DNS proxy could not be read. Repair it in Settings.</source>
        <translation>No se pudo leer el estado del proxy DNS. Repáralo en Ajustes.</translation>
    </message>
    <message>
        <source>The symbol font of the application's screens, from the Debian package fonts-material-design-icons-iconfont.</source>
        <translation>La fuente de símbolos de las pantallas de la aplicación, del paquete de Debian fonts-material-design-icons-iconfont.</translation>
    </message>
    <message>
        <source>The user's service manager did not answer.</source>
        <translation>El gestor de servicios del usuario no respondió.</translation>
    </message>
    <message>
        <source>The user's service manager refused the change.</source>
        <translation>El gestor de servicios del usuario rechazó el cambio.</translation>
    </message>
    <message>
        <source>The whole preferences.json file (nuclear option)</source>
        <translation>Todo el archivo preferences.json (opción drástica)</translation>
    </message>
    <message>
        <source>These names are on the blocklist because they carry tracking. They also carry features you may want. Turning one on allows it at every ad and tracker level. A category you block, such as Social Media, still blocks it.</source>
        <translation>Estos nombres están en la lista de bloqueo porque rastrean, pero también ofrecen funciones que quizá quieras. Si activas uno, se permite en todos los niveles de anuncios y rastreadores. Una categoría que bloquees, como Redes sociales, lo seguirá bloqueando.</translation>
    </message>
    <message>
        <source>This computer</source>
        <translation>Este equipo</translation>
    </message>
    <message>
        <source>This computer is no longer on the access point shown. Check the one it is on and confirm again.</source>
        <translation>Este ordenador ya no está en el punto de acceso mostrado. Compruebe en cuál está y vuelva a confirmar.</translation>
    </message>
    <message>
        <source>This computer is on access point %1, not confirmed. A hotspot can carry the same name: confirm only your network's own.</source>
        <translation>Este ordenador está en el punto de acceso %1, sin confirmar. Un punto de acceso móvil puede llevar el mismo nombre: confirme solo el de su propia red.</translation>
    </message>
    <message>
        <source>This desktop runs no notification server: Ferrow's notifications are not shown.</source>
        <translation>Este escritorio no ejecuta ningún servidor de notificaciones: las notificaciones de Ferrow no se muestran.</translation>
    </message>
    <message>
        <source>This Device</source>
        <translation>Este dispositivo</translation>
    </message>
    <message>
        <source>This helps you identify devices in your account</source>
        <translation>Te ayuda a identificar los dispositivos de tu cuenta</translation>
    </message>
    <message>
        <source>This helps you identify passkeys in your account</source>
        <translation>Te ayuda a identificar las llaves de acceso de tu cuenta</translation>
    </message>
    <message>
        <source>This level blocks tracking aggressively, which also breaks features like Instagram and Facebook comments. A short list of those addresses is allowed so they keep working. Review it under Settings › Exceptions.</source>
        <translation>Este nivel bloquea el rastreo de forma agresiva, lo que también rompe funciones como los comentarios de Instagram y Facebook. Se permite una lista breve de esas direcciones para que sigan funcionando. Puedes revisarla en Ajustes › Excepciones.</translation>
    </message>
    <message>
        <source>This link has expired. Please request a new one.</source>
        <translation>Este enlace ha caducado. Solicita uno nuevo.</translation>
    </message>
    <message>
        <source>This network is already trusted</source>
        <translation>Esta red ya es de confianza</translation>
    </message>
    <message>
        <source>This PIN will be required to change filtering settings. Make sure to remember it!</source>
        <translation>Necesitarás este PIN para cambiar los ajustes de filtrado. ¡No lo olvides!</translation>
    </message>
    <message>
        <source>This step could not be completed</source>
        <translation>No se pudo completar este paso</translation>
    </message>
    <message>
        <source>This will clear: %1</source>
        <translation>Se borrará: %1</translation>
    </message>
    <message>
        <source>This will disable DNS filtering and remove the DNS proxy and content filter services.</source>
        <translation>Se desactivará el filtrado DNS y se quitarán los servicios de proxy DNS y de filtro de contenido.</translation>
    </message>
    <message>
        <source>This will schedule your account for deletion. After 30 days, all account data will be permanently removed. This action cannot be undone.</source>
        <translation>Tu cuenta se programará para su eliminación. Pasados 30 días, todos los datos de la cuenta se borrarán de forma permanente. Esta acción no se puede deshacer.</translation>
    </message>
    <message>
        <source>This window stays open until Ferrow's set-up is complete. To quit Ferrow, choose "Quit Ferrow" in the menu of its tray icon.</source>
        <translation>Esta ventana permanece abierta hasta que se complete la configuración de Ferrow. Para salir de Ferrow, elige "Salir de Ferrow" en el menú de su icono en la bandeja del sistema.</translation>
    </message>
    <message>
        <source>This window stays open until Ferrow's set-up is complete. Without a tray icon, closing it asks whether to quit Ferrow.</source>
        <translation>Esta ventana permanece abierta hasta que se complete la configuración de Ferrow. Sin icono en la bandeja del sistema, al cerrarla se pregunta si quieres salir de Ferrow.</translation>
    </message>
    <message>
        <source>This window will close automatically...</source>
        <translation>Esta ventana se cerrará automáticamente...</translation>
    </message>
    <message>
        <source>Threat Intelligence</source>
        <translation>Inteligencia de amenazas</translation>
    </message>
    <message>
        <source>Threats &amp; Malware</source>
        <translation>Amenazas y malware</translation>
    </message>
    <message>
        <source>TI (Medium)</source>
        <translation>TI (media)</translation>
    </message>
    <message>
        <source>TI (Mini)</source>
        <translation>TI (mini)</translation>
    </message>
    <message>
        <source>TikTok</source>
        <translation>TikTok</translation>
    </message>
    <message>
        <source>TikTok Extended</source>
        <translation>TikTok ampliado</translation>
    </message>
    <message>
        <source>times</source>
        <translation>veces</translation>
    </message>
    <message>
        <source>To confirm: until it is confirmed on this network, it is not trusted while parental controls are locked.</source>
        <translation>Por confirmar: hasta que se confirme en esta red, no es de confianza con el control parental bloqueado.</translation>
    </message>
    <message>
        <source>To keep apps from being removed, give the child an account without administrator rights.</source>
        <translation>Para evitar que se desinstalen apps, dale al menor una cuenta sin derechos de administrador.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Hoy</translation>
    </message>
    <message>
        <source>Toggle DNS filtering on or off. When active, Ferrow blocks threats at the network level.</source>
        <translation>Activa o desactiva el filtrado DNS. Cuando está activo, Ferrow bloquea las amenazas a nivel de red.</translation>
    </message>
    <message>
        <source>Toggle to receive product update emails</source>
        <translation>Actívalo para recibir correos con novedades del producto</translation>
    </message>
    <message>
        <source>Toggles DNS filtering protection on or off</source>
        <translation>Activa o desactiva la protección de filtrado DNS</translation>
    </message>
    <message>
        <source>Token Refresh</source>
        <translation>Actualización del token</translation>
    </message>
    <message>
        <source>tomorrow</source>
        <translation>mañana</translation>
    </message>
    <message>
        <source>Too many attempts. Please request a new code.</source>
        <translation>Demasiados intentos. Solicita un código nuevo.</translation>
    </message>
    <message>
        <source>Too many incorrect PIN attempts. Try again in %d seconds.</source>
        <translation>Demasiados intentos de PIN incorrectos. Vuelve a intentarlo en %d segundos.</translation>
    </message>
    <message>
        <source>Too many sign-in attempts. Your account is temporarily locked.</source>
        <translation>Demasiados intentos de inicio de sesión. Tu cuenta está bloqueada temporalmente.</translation>
    </message>
    <message>
        <source>Top Blocked Domains</source>
        <translation>Dominios más bloqueados</translation>
    </message>
    <message>
        <source>Total Today</source>
        <translation>Total hoy</translation>
    </message>
    <message>
        <source>Track Blocked Threats</source>
        <translation>Sigue las amenazas bloqueadas</translation>
    </message>
    <message>
        <source>Tray Icon</source>
        <translation>Icono de la bandeja</translation>
    </message>
    <message>
        <source>Trust</source>
        <translation>Confiar</translation>
    </message>
    <message>
        <source>Trusted</source>
        <translation>De confianza</translation>
    </message>
    <message>
        <source>Trusted Network</source>
        <translation>Red de confianza</translation>
    </message>
    <message>
        <source>Trusted Networks</source>
        <translation>Redes de confianza</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Volver a intentarlo</translation>
    </message>
    <message>
        <source>Try again in</source>
        <translation>Vuelve a intentarlo en</translation>
    </message>
    <message>
        <source>Twitter / X</source>
        <translation>Twitter / X</translation>
    </message>
    <message>
        <source>Ultimate</source>
        <translation>Máxima</translation>
    </message>
    <message>
        <source>Ultimate Protection</source>
        <translation>Protección máxima</translation>
    </message>
    <message>
        <source>Unable to reach server</source>
        <translation>No se puede conectar con el servidor</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>No disponible</translation>
    </message>
    <message>
        <source>Unfiltered</source>
        <translation>Sin filtrar</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Desinstalar</translation>
    </message>
    <message>
        <source>Uninstall Failed</source>
        <translation>Error al desinstalar</translation>
    </message>
    <message>
        <source>Uninstall Ferrow...</source>
        <translation>Desinstalar Ferrow...</translation>
    </message>
    <message>
        <source>Uninstall Ferrow?</source>
        <translation>¿Desinstalar Ferrow?</translation>
    </message>
    <message>
        <source>Uninstall is already in progress</source>
        <translation>La desinstalación ya está en curso</translation>
    </message>
    <message>
        <source>Uninstall is not available while Parental Controls are locked</source>
        <translation>No se puede desinstalar mientras el control parental esté bloqueado</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>Estados Unidos</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Desconocido</translation>
    </message>
    <message>
        <source>Unknown (initializing)</source>
        <translation>Desconocido (inicializando)</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Error desconocido</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Desbloquear</translation>
    </message>
    <message>
        <source>Unlock Keyring</source>
        <translation>Desbloquear llavero</translation>
    </message>
    <message>
        <source>Unlock parental controls to change</source>
        <translation>Desbloquea el control parental para cambiarlo</translation>
    </message>
    <message>
        <source>Unlock Settings</source>
        <translation>Desbloquear ajustes</translation>
    </message>
    <message>
        <source>Unlock the settings with your PIN, then click Enable to resume protection</source>
        <translation>Desbloquea los ajustes con tu PIN y luego haz clic en Activar para reanudar la protección</translation>
    </message>
    <message>
        <source>Unlocked</source>
        <translation>Desbloqueado</translation>
    </message>
    <message>
        <source>Unsafe Search</source>
        <translation>Búsqueda no segura</translation>
    </message>
    <message>
        <source>Until you open Ferrow again, it shows no notifications, and trusted Wi-Fi networks do not pause filtering.</source>
        <translation>Hasta que vuelvas a abrir Ferrow, no mostrará notificaciones, y las redes Wi-Fi de confianza no pausarán el filtrado.</translation>
    </message>
    <message>
        <source>Until you open Ferrow again, it shows no tray icon or notifications, and trusted Wi-Fi networks do not pause filtering.</source>
        <translation>Hasta que vuelvas a abrir Ferrow, no mostrará icono en la bandeja ni notificaciones, y las redes Wi-Fi de confianza no pausarán el filtrado.</translation>
    </message>
    <message>
        <source>Unverified</source>
        <translation>Sin verificar</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Al día</translation>
    </message>
    <message>
        <source>Update available, version %1, ready to install</source>
        <translation>Actualización disponible, versión %1, lista para instalar</translation>
    </message>
    <message>
        <source>Update Available: v%1</source>
        <translation>Actualización disponible: v%1</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>Error al actualizar</translation>
    </message>
    <message>
        <source>Updated %@</source>
        <translation>Actualizado %@</translation>
    </message>
    <message>
        <source>Updated %@ ago</source>
        <translation>Actualizado hace %@</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Actualizaciones</translation>
    </message>
    <message>
        <source>Updating blocklist… %d%%</source>
        <translation>Actualizando la lista de bloqueo… %d%%</translation>
    </message>
    <message>
        <source>URL Shorteners</source>
        <translation>Acortadores de URL</translation>
    </message>
    <message>
        <source>Use a standard user account</source>
        <translation>Usa una cuenta de usuario estándar</translation>
    </message>
    <message>
        <source>Use default rules</source>
        <translation>Usar las reglas predeterminadas</translation>
    </message>
    <message>
        <source>Used by other sites to sign you in, and by Meta to track you across them.</source>
        <translation>Otros sitios lo usan para iniciar tu sesión, y Meta para rastrearte entre ellos.</translation>
    </message>
    <message>
        <source>Uses a passkey stored on this computer</source>
        <translation>Usa una llave de acceso guardada en este equipo</translation>
    </message>
    <message>
        <source>Uses your global protection settings</source>
        <translation>Usa tus ajustes de protección globales</translation>
    </message>
    <message>
        <source>Using cached data - reconnecting in background</source>
        <translation>Usando datos en caché - reconectando en segundo plano</translation>
    </message>
    <message>
        <source>V3 (fallback)</source>
        <translation>V3 (alternativa)</translation>
    </message>
    <message>
        <source>V3 (legacy)</source>
        <translation>V3 (heredado)</translation>
    </message>
    <message>
        <source>V4 (default)</source>
        <translation>V4 (predeterminado)</translation>
    </message>
    <message>
        <source>V4 build</source>
        <translation>Compilación V4</translation>
    </message>
    <message>
        <source>V4 only</source>
        <translation>Solo V4</translation>
    </message>
    <message>
        <source>V4 published</source>
        <translation>Publicación V4</translation>
    </message>
    <message>
        <source>Valid email address</source>
        <translation>Dirección de correo válida</translation>
    </message>
    <message>
        <source>Verbose</source>
        <translation>Detallado</translation>
    </message>
    <message>
        <source>Verification email sent!</source>
        <translation>¡Correo de verificación enviado!</translation>
    </message>
    <message>
        <source>Verified</source>
        <translation>Verificado</translation>
    </message>
    <message>
        <source>verified</source>
        <translation>verificado</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>Verificar</translation>
    </message>
    <message>
        <source>Verify Email</source>
        <translation>Verificar correo</translation>
    </message>
    <message>
        <source>Verify your email to access all features</source>
        <translation>Verifica tu correo para acceder a todas las funciones</translation>
    </message>
    <message>
        <source>Verifying...</source>
        <translation>Verificando...</translation>
    </message>
    <message>
        <source>Version %1 is ready to install.</source>
        <translation>La versión %1 está lista para instalarse.</translation>
    </message>
    <message>
        <source>Version %@</source>
        <translation>Versión %@</translation>
    </message>
    <message>
        <source>Version %@ (%@)</source>
        <translation>Versión %@ (%@)</translation>
    </message>
    <message>
        <source>View and manage protected devices</source>
        <translation>Ver y gestionar los dispositivos protegidos</translation>
    </message>
    <message>
        <source>View detailed blocking analytics, including per-category breakdowns.</source>
        <translation>Consulta estadísticas de bloqueo detalladas, incluido el desglose por categoría.</translation>
    </message>
    <message>
        <source>View details</source>
        <translation>Ver detalles</translation>
    </message>
    <message>
        <source>Waiting for changes...</source>
        <translation>Esperando cambios...</translation>
    </message>
    <message>
        <source>Waiting for internet</source>
        <translation>Esperando conexión a internet</translation>
    </message>
    <message>
        <source>Waiting for internet to download the blocklist.</source>
        <translation>Esperando conexión a internet para descargar la lista de bloqueo.</translation>
    </message>
    <message>
        <source>Waiting for keyring access</source>
        <translation>Esperando acceso al llavero</translation>
    </message>
    <message>
        <source>Waiting for Network…</source>
        <translation>Esperando la red…</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>Warnings and errors only.</source>
        <translation>Solo advertencias y errores.</translation>
    </message>
    <message>
        <source>We couldn't verify this request. Please try again — if it keeps happening, contact support.</source>
        <translation>No hemos podido verificar esta solicitud. Vuelve a intentarlo; si sigue ocurriendo, ponte en contacto con el soporte.</translation>
    </message>
    <message>
        <source>We'll only send occasional updates. You can change this anytime in Settings.</source>
        <translation>Solo enviaremos novedades de vez en cuando. Puedes cambiarlo cuando quieras en Ajustes.</translation>
    </message>
    <message>
        <source>We're restoring your session. This may take a moment if the network is unavailable.</source>
        <translation>Estamos restaurando tu sesión. Puede tardar un poco si no hay conexión de red.</translation>
    </message>
    <message>
        <source>We've sent a password reset link to %@. Follow the instructions to reset your password.</source>
        <translation>Hemos enviado un enlace para restablecer la contraseña a %@. Sigue las instrucciones para restablecerla.</translation>
    </message>
    <message>
        <source>We've sent a verification code to</source>
        <translation>Hemos enviado un código de verificación a</translation>
    </message>
    <message>
        <source>Weak</source>
        <translation>Débil</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Sitio web</translation>
    </message>
    <message>
        <source>Websites visited</source>
        <translation>Sitios web visitados</translation>
    </message>
    <message>
        <source>WebSocket is not connected</source>
        <translation>WebSocket no está conectado</translation>
    </message>
    <message>
        <source>Welcome back to Ferrow</source>
        <translation>Te damos la bienvenida de nuevo a Ferrow</translation>
    </message>
    <message>
        <source>Welcome Back!</source>
        <translation>¡Hola de nuevo!</translation>
    </message>
    <message>
        <source>Welcome to Ferrow. Check your email to verify your account.</source>
        <translation>Te damos la bienvenida a Ferrow. Revisa tu correo para verificar tu cuenta.</translation>
    </message>
    <message>
        <source>What it does:</source>
        <translation>Qué hace:</translation>
    </message>
    <message>
        <source>What Was Blocked</source>
        <translation>Qué se ha bloqueado</translation>
    </message>
    <message>
        <source>What would you like to keep?</source>
        <translation>¿Qué quieres conservar?</translation>
    </message>
    <message>
        <source>WhatsApp's API endpoint, which also reports usage to Meta.</source>
        <translation>El punto de acceso de la API de WhatsApp, que también informa del uso a Meta.</translation>
    </message>
    <message>
        <source>When connected to a trusted network, Ferrow pauses DNS filtering and content blocking.</source>
        <translation>Al conectarte a una red de confianza, Ferrow pausa el filtrado DNS y el bloqueo de contenido.</translation>
    </message>
    <message>
        <source>While parental controls are locked, a trusted network counts only on the access points confirmed with the PIN.</source>
        <translation>Con el control parental bloqueado, una red de confianza solo cuenta en los puntos de acceso confirmados con el PIN.</translation>
    </message>
    <message>
        <source>Whitelist</source>
        <translation>Lista de permitidos</translation>
    </message>
    <message>
        <source>Wi-Fi BSSID</source>
        <translation>BSSID Wi-Fi</translation>
    </message>
    <message>
        <source>Wi-Fi network detection is disabled. To use trusted networks, enable location access for Ferrow in System Settings.</source>
        <translation>La detección de redes Wi-Fi está desactivada. Para usar las redes de confianza, permite el acceso de Ferrow a la ubicación en Configuración del sistema.</translation>
    </message>
    <message>
        <source>Wi-Fi SSID</source>
        <translation>SSID Wi-Fi</translation>
    </message>
    <message>
        <source>Xiaomi Tracking</source>
        <translation>Rastreo de Xiaomi</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>Yes (%1)</source>
        <translation>Sí (%1)</translation>
    </message>
    <message>
        <source>Yes (802.1X)</source>
        <translation>Sí (802.1X)</translation>
    </message>
    <message>
        <source>Yes (trusted network)</source>
        <translation>Sí (red de confianza)</translation>
    </message>
    <message>
        <source>yesterday</source>
        <translation>ayer</translation>
    </message>
    <message>
        <source>You appear to be offline. Please check your connection.</source>
        <translation>Parece que estás sin conexión. Comprueba tu conexión.</translation>
    </message>
    <message>
        <source>You are protected</source>
        <translation>Estás protegido</translation>
    </message>
    <message>
        <source>You can modify protected settings</source>
        <translation>Puedes modificar los ajustes protegidos</translation>
    </message>
    <message>
        <source>You have successfully signed in to your account.</source>
        <translation>Has iniciado sesión en tu cuenta correctamente.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve content filtering. Click "Authenticate" when prompted.</source>
        <translation>Puede que se te pida la contraseña para aprobar el filtrado de contenido. Haz clic en "Autenticar" cuando se te pida.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve DNS filtering. Click "Authenticate" when prompted.</source>
        <translation>Puede que se te pida la contraseña para aprobar el filtrado DNS. Haz clic en "Autenticar" cuando se te pida.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve this extension. Click "Authenticate" when prompted.</source>
        <translation>Puede que se te pida la contraseña para aprobar esta extensión. Haz clic en "Autenticar" cuando se te pida.</translation>
    </message>
    <message>
        <source>You will be signed out.</source>
        <translation>Se cerrará tu sesión.</translation>
    </message>
    <message>
        <source>You're All Set!</source>
        <translation>¡Todo listo!</translation>
    </message>
    <message>
        <source>You're Protected!</source>
        <translation>¡Estás protegido!</translation>
    </message>
    <message>
        <source>Your account waits until the keyring is unlocked — protection does not depend on it.</source>
        <translation>Tu cuenta espera hasta que se desbloquee el llavero — la protección no depende de él.</translation>
    </message>
    <message>
        <source>Your data will be stored in the selected region for privacy compliance.</source>
        <translation>Tus datos se guardarán en la región seleccionada para cumplir la normativa de privacidad.</translation>
    </message>
    <message>
        <source>Your Devices</source>
        <translation>Tus dispositivos</translation>
    </message>
    <message>
        <source>Your email has been verified successfully. You now have full access to all features.</source>
        <translation>Tu correo se ha verificado correctamente. Ya tienes acceso completo a todas las funciones.</translation>
    </message>
    <message>
        <source>Your email verification waits on the Account page.</source>
        <translation>La verificación de tu correo te espera en la página Cuenta.</translation>
    </message>
    <message>
        <source>Your passkey has been set up successfully.</source>
        <translation>Tu llave de acceso se ha configurado correctamente.</translation>
    </message>
    <message>
        <source>Your password has been reset successfully. You can now sign in with your new password.</source>
        <translation>Tu contraseña se ha restablecido correctamente. Ya puedes iniciar sesión con la nueva contraseña.</translation>
    </message>
    <message>
        <source>Your protection is still active</source>
        <translation>Tu protección sigue activa</translation>
    </message>
    <message>
        <source>Your session has expired. Please sign in again.</source>
        <translation>Tu sesión ha caducado. Vuelve a iniciar sesión.</translation>
    </message>
    <message>
        <source>Your sign-in will not be kept</source>
        <translation>Tu inicio de sesión no se conservará</translation>
    </message>
    <message>
        <source>~30K domains</source>
        <translation>~30K dominios</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_AU">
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
        <translation>%1 day ago</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>%1 days ago</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>%1 entries</translation>
    </message>
    <message>
        <source>%1 found in %2 logged queries</source>
        <translation>%1 found in %2 logged queries</translation>
    </message>
    <message>
        <source>%1 hr. ago</source>
        <translation>%1 hr. ago</translation>
    </message>
    <message>
        <source>%1 min. ago</source>
        <translation>%1 min. ago</translation>
    </message>
    <message>
        <source>%1 mo. ago</source>
        <translation>%1 mo. ago</translation>
    </message>
    <message>
        <source>%1 networks configured</source>
        <translation>%1 networks configured</translation>
    </message>
    <message>
        <source>%1 protections active</source>
        <translation>%1 protections active</translation>
    </message>
    <message>
        <source>%1 sec. ago</source>
        <translation>%1 sec. ago</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>%1 selected</translation>
    </message>
    <message>
        <source>%1 to confirm</source>
        <translation>%1 to confirm</translation>
    </message>
    <message>
        <source>%1 wk. ago</source>
        <translation>%1 wk. ago</translation>
    </message>
    <message>
        <source>%1 yr. ago</source>
        <translation>%1 yr. ago</translation>
    </message>
    <message>
        <source>%1, %2 domains</source>
        <translation>%1, %2 domains</translation>
    </message>
    <message>
        <source>%1/%2 enabled</source>
        <translation>%1/%2 enabled</translation>
    </message>
    <message>
        <source>%1d ago</source>
        <translation>%1d ago</translation>
    </message>
    <message>
        <source>%1h ago</source>
        <translation>%1h ago</translation>
    </message>
    <message>
        <source>%1m ago</source>
        <translation>%1m ago</translation>
    </message>
    <message>
        <source>%1mo ago</source>
        <translation>%1mo ago</translation>
    </message>
    <message>
        <source>%1s ago</source>
        <translation>%1s ago</translation>
    </message>
    <message>
        <source>%1w ago</source>
        <translation>%1w ago</translation>
    </message>
    <message>
        <source>%1y ago</source>
        <translation>%1y ago</translation>
    </message>
    <message>
        <source>%@ - using cached data</source>
        <translation>%@ - using cached data</translation>
    </message>
    <message>
        <source>%@ blocked</source>
        <translation>%@ blocked</translation>
    </message>
    <message>
        <source>%@ is now allowed.</source>
        <translation>%@ is now allowed.</translation>
    </message>
    <message>
        <source>%@ is now blocked.</source>
        <translation>%@ is now blocked.</translation>
    </message>
    <message>
        <source>%@ is using default rules.</source>
        <translation>%@ is using default rules.</translation>
    </message>
    <message>
        <source>%@. %@. Step %lld of %lld</source>
        <translation>%@. %@. Step %lld of %lld</translation>
    </message>
    <message>
        <source>%dh %dm</source>
        <translation>%dh %dm</translation>
    </message>
    <message>
        <source>%dm</source>
        <translation>%dm</translation>
    </message>
    <message>
        <source>%lld blocked</source>
        <translation>%lld blocked</translation>
    </message>
    <message>
        <source>%lld connections</source>
        <translation>%lld connections</translation>
    </message>
    <message>
        <source>%lld days ago</source>
        <translation>%lld days ago</translation>
    </message>
    <message>
        <source>%lld h</source>
        <translation>%lld h</translation>
    </message>
    <message>
        <source>%lld hr. ago</source>
        <translation>%lld hr. ago</translation>
    </message>
    <message>
        <source>%lld min</source>
        <translation>%lld min</translation>
    </message>
    <message>
        <source>%lld min. ago</source>
        <translation>%lld min. ago</translation>
    </message>
    <message>
        <source>%lld mo. ago</source>
        <translation>%lld mo. ago</translation>
    </message>
    <message>
        <source>%lld s</source>
        <translation>%lld s</translation>
    </message>
    <message>
        <source>%lld sec. ago</source>
        <translation>%lld sec. ago</translation>
    </message>
    <message>
        <source>%lld wk. ago</source>
        <translation>%lld wk. ago</translation>
    </message>
    <message>
        <source>%lld yr. ago</source>
        <translation>%lld yr. ago</translation>
    </message>
    <message numerus="yes">
        <source>%n domains</source>
        <translation>
            <numerusform>%n domain</numerusform>
            <numerusform>%n domains</numerusform>
        </translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>1 network configured</source>
        <translation>1 network configured</translation>
    </message>
    <message>
        <source>10 min</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>28 DNS blocklist categories used for ad, tracker, and malware filtering.</source>
        <translation>28 DNS blocklist categories used for ad, tracker, and malware filtering.</translation>
    </message>
    <message>
        <source>4-8 digit PIN</source>
        <translation>4-8 digit PIN</translation>
    </message>
    <message>
        <source>5 min</source>
        <translation>5 min</translation>
    </message>
    <message>
        <source>6 hours (default)</source>
        <translation>6 hours (default)</translation>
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
        <translation>A new version of Ferrow is available</translation>
    </message>
    <message>
        <source>A passkey for this computer, then your email verification, wait on the Account page.</source>
        <translation>A passkey for this computer, then your email verification, wait on the Account page.</translation>
    </message>
    <message>
        <source>A PIN is required to change protected settings</source>
        <translation>A PIN is required to change protected settings</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>About Trusted Networks</source>
        <translation>About Trusted Networks</translation>
    </message>
    <message>
        <source>Abused TLDs</source>
        <translation>Abused TLDs</translation>
    </message>
    <message>
        <source>Accept Terms of Service and Privacy Policy</source>
        <translation>Accept Terms of Service and Privacy Policy</translation>
    </message>
    <message>
        <source>Access Control State</source>
        <translation>Access Control State</translation>
    </message>
    <message>
        <source>Access Controller</source>
        <translation>Access Controller</translation>
    </message>
    <message>
        <source>Access denied.</source>
        <translation>Access denied.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Account Access</source>
        <translation>Account Access</translation>
    </message>
    <message>
        <source>Account Actions</source>
        <translation>Account Actions</translation>
    </message>
    <message>
        <source>Account Created!</source>
        <translation>Account Created!</translation>
    </message>
    <message>
        <source>Account loading</source>
        <translation>Account loading</translation>
    </message>
    <message>
        <source>Account Recovery</source>
        <translation>Account Recovery</translation>
    </message>
    <message>
        <source>Account: %1, %2</source>
        <translation>Account: %1, %2</translation>
    </message>
    <message>
        <source>Acknowledgments</source>
        <translation>Acknowledgements</translation>
    </message>
    <message>
        <source>Action required</source>
        <translation>Action required</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>Active (%1)</source>
        <translation>Active (%1)</translation>
    </message>
    <message>
        <source>Activity</source>
        <translation>Activity</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Add a passkey for faster sign-in</source>
        <translation>Add a passkey for faster sign-in</translation>
    </message>
    <message>
        <source>Add a passkey to sign in quickly and securely from this computer.</source>
        <translation>Add a passkey to sign in quickly and securely from this computer.</translation>
    </message>
    <message>
        <source>Add Hidden Network</source>
        <translation>Add Hidden Network</translation>
    </message>
    <message>
        <source>Add Passkey</source>
        <translation>Add Passkey</translation>
    </message>
    <message>
        <source>Added %1</source>
        <translation>Added %1</translation>
    </message>
    <message>
        <source>Adding...</source>
        <translation>Adding...</translation>
    </message>
    <message>
        <source>Administrator authentication was cancelled.</source>
        <translation>Administrator authentication was cancelled.</translation>
    </message>
    <message>
        <source>Administrator privileges are required for this operation.</source>
        <translation>Administrator privileges are required for this operation.</translation>
    </message>
    <message>
        <source>Ads &amp; Trackers</source>
        <translation>Ads &amp; Trackers</translation>
    </message>
    <message>
        <source>Ads &amp; Tracking</source>
        <translation>Ads &amp; Tracking</translation>
    </message>
    <message>
        <source>Adult Content</source>
        <translation>Adult Content</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>Advanced ad and tracker blocking</source>
        <translation>Advanced ad and tracker blocking</translation>
    </message>
    <message>
        <source>Advanced control</source>
        <translation>Advanced control</translation>
    </message>
    <message>
        <source>Aggressive ad and tracker blocking</source>
        <translation>Aggressive ad and tracker blocking</translation>
    </message>
    <message>
        <source>Aggressive blocking - stronger protection</source>
        <translation>Aggressive blocking - stronger protection</translation>
    </message>
    <message>
        <source>AI &amp; LLM</source>
        <translation>AI &amp; LLM</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>All AI &amp; LLM Services</source>
        <translation>All AI &amp; LLM Services</translation>
    </message>
    <message>
        <source>All blocked</source>
        <translation>All blocked</translation>
    </message>
    <message>
        <source>All components are running correctly. No repairs needed.</source>
        <translation>All components are running correctly. No repairs needed.</translation>
    </message>
    <message>
        <source>All connections from this app are allowed</source>
        <translation>All connections from this app are allowed</translation>
    </message>
    <message>
        <source>All connections from this app are blocked</source>
        <translation>All connections from this app are blocked</translation>
    </message>
    <message>
        <source>All Preferences</source>
        <translation>All Preferences</translation>
    </message>
    <message>
        <source>All protected settings are disabled</source>
        <translation>All protected settings are disabled</translation>
    </message>
    <message>
        <source>All requirements met</source>
        <translation>All requirements met</translation>
    </message>
    <message>
        <source>All Social Media</source>
        <translation>All Social Media</translation>
    </message>
    <message>
        <source>All Time</source>
        <translation>All Time</translation>
    </message>
    <message>
        <source>Allow domain</source>
        <translation>Allow domain</translation>
    </message>
    <message>
        <source>Allow features that tracker blocking breaks</source>
        <translation>Allow features that tracker blocking breaks</translation>
    </message>
    <message>
        <source>Allow: never block this domain</source>
        <translation>Allow: never block this domain</translation>
    </message>
    <message>
        <source>ALLOWED</source>
        <translation>ALLOWED</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>Allowed</translation>
    </message>
    <message>
        <source>Always-On Mode</source>
        <translation>Always-On Mode</translation>
    </message>
    <message>
        <source>Always-On Mode keeps Ferrow running. Start Ferrow again to open its window; to quit, turn off Always-On Mode in Settings first.</source>
        <translation>Always-On Mode keeps Ferrow running. Start Ferrow again to open its window; to quit, turn off Always-On Mode in Settings first.</translation>
    </message>
    <message>
        <source>Amazon Tracking</source>
        <translation>Amazon Tracking</translation>
    </message>
    <message>
        <source>An account with this email already exists. Try signing in instead.</source>
        <translation>An account with this email already exists. Try signing in instead.</translation>
    </message>
    <message>
        <source>An administrator can add your account with this command; then log out and log in again.</source>
        <translation>An administrator can add your account with this command; then log out and log in again.</translation>
    </message>
    <message>
        <source>and</source>
        <translation>and</translation>
    </message>
    <message>
        <source>Anyone can change filtering settings</source>
        <translation>Anyone can change filtering settings</translation>
    </message>
    <message>
        <source>App</source>
        <translation>App</translation>
    </message>
    <message>
        <source>App Activity</source>
        <translation>App Activity</translation>
    </message>
    <message>
        <source>App Language</source>
        <translation>App Language</translation>
    </message>
    <message>
        <source>App Preferences</source>
        <translation>App Preferences</translation>
    </message>
    <message>
        <source>App-level check timer</source>
        <translation>App-level check timer</translation>
    </message>
    <message>
        <source>Apple Tracking</source>
        <translation>Apple Tracking</translation>
    </message>
    <message>
        <source>Applying…</source>
        <translation>Applying…</translation>
    </message>
    <message>
        <source>Approve Content Filter Extension</source>
        <translation>Approve Content Filter Extension</translation>
    </message>
    <message>
        <source>Approve DNS Proxy Extension</source>
        <translation>Approve DNS Proxy Extension</translation>
    </message>
    <message>
        <source>Are you sure you want to delete "%@"? You won't be able to sign in with it anymore.</source>
        <translation>Are you sure you want to delete "%@"? You won't be able to sign in with it anymore.</translation>
    </message>
    <message>
        <source>Artifact Format Version</source>
        <translation>Artifact Format Version</translation>
    </message>
    <message>
        <source>Asia-Pacific</source>
        <translation>Asia-Pacific</translation>
    </message>
    <message>
        <source>Ask for confirmation before Ferrow quits</source>
        <translation>Ask for confirmation before Ferrow quits</translation>
    </message>
    <message>
        <source>At least 4 digits</source>
        <translation>At least 4 digits</translation>
    </message>
    <message>
        <source>At least 8 characters</source>
        <translation>At least 8 characters</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>Attention</translation>
    </message>
    <message>
        <source>Authenticate</source>
        <translation>Authenticate</translation>
    </message>
    <message>
        <source>Authentication failed: </source>
        <translation>Authentication failed: </translation>
    </message>
    <message>
        <source>Authorized</source>
        <translation>Authorised</translation>
    </message>
    <message>
        <source>Authorized When In Use</source>
        <translation>Authorised When In Use</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Auto-resolved:</source>
        <translation>Auto-resolved:</translation>
    </message>
    <message>
        <source>Auto: your category settings decide</source>
        <translation>Auto: your category settings decide</translation>
    </message>
    <message>
        <source>Automatic updates are enabled</source>
        <translation>Automatic updates are enabled</translation>
    </message>
    <message>
        <source>Automatic updates are off: not the installed package</source>
        <translation>Automatic updates are off: not the installed package</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Badware Hosters</source>
        <translation>Badware Hosters</translation>
    </message>
    <message>
        <source>Balanced ad and tracker blocking</source>
        <translation>Balanced ad and tracker blocking</translation>
    </message>
    <message>
        <source>Basic ad and tracker blocking</source>
        <translation>Basic ad and tracker blocking</translation>
    </message>
    <message>
        <source>Basic blocking - minimal impact on browsing</source>
        <translation>Basic blocking - minimal impact on browsing</translation>
    </message>
    <message>
        <source>Basic threat protection - essential security</source>
        <translation>Basic threat protection - essential security</translation>
    </message>
    <message>
        <source>Block %@</source>
        <translation>Block %@</translation>
    </message>
    <message>
        <source>Block adult and NSFW content</source>
        <translation>Block adult and NSFW content</translation>
    </message>
    <message>
        <source>Block AI services with no category of their own</source>
        <translation>Block AI services with no category of their own</translation>
    </message>
    <message>
        <source>Block algorithmically generated domains</source>
        <translation>Block algorithmically generated domains</translation>
    </message>
    <message>
        <source>Block all AI and LLM services</source>
        <translation>Block all AI and LLM services</translation>
    </message>
    <message>
        <source>Block all social media platforms</source>
        <translation>Block all social media platforms</translation>
    </message>
    <message>
        <source>Block Amazon tracking</source>
        <translation>Block Amazon tracking</translation>
    </message>
    <message>
        <source>Block Apple telemetry and tracking</source>
        <translation>Block Apple telemetry and tracking</translation>
    </message>
    <message>
        <source>Block commonly abused top-level domains</source>
        <translation>Block commonly abused top-level domains</translation>
    </message>
    <message>
        <source>Block DoH/DoT VPN bypass attempts</source>
        <translation>Block DoH/DoT VPN bypass attempts</translation>
    </message>
    <message>
        <source>Block domain</source>
        <translation>Block domain</translation>
    </message>
    <message>
        <source>Block domains registered in last 30 days</source>
        <translation>Block domains registered in last 30 days</translation>
    </message>
    <message>
        <source>Block drug-related websites</source>
        <translation>Block drug-related websites</translation>
    </message>
    <message>
        <source>Block dynamic DNS services</source>
        <translation>Block dynamic DNS services</translation>
    </message>
    <message>
        <source>Block Facebook and Meta services</source>
        <translation>Block Facebook and Meta services</translation>
    </message>
    <message>
        <source>Block gambling and betting sites</source>
        <translation>Block gambling and betting sites</translation>
    </message>
    <message>
        <source>Block gambling sites (smaller list)</source>
        <translation>Block gambling sites (smaller list)</translation>
    </message>
    <message>
        <source>Block hosting providers used for malware</source>
        <translation>Block hosting providers used for malware</translation>
    </message>
    <message>
        <source>Block Huawei telemetry</source>
        <translation>Block Huawei telemetry</translation>
    </message>
    <message>
        <source>Block Instagram</source>
        <translation>Block Instagram</translation>
    </message>
    <message>
        <source>Block known malicious domains</source>
        <translation>Block known malicious domains</translation>
    </message>
    <message>
        <source>Block LG telemetry</source>
        <translation>Block LG telemetry</translation>
    </message>
    <message>
        <source>Block malware and phishing sites</source>
        <translation>Block malware and phishing sites</translation>
    </message>
    <message>
        <source>Block Microsoft telemetry</source>
        <translation>Block Microsoft telemetry</translation>
    </message>
    <message>
        <source>Block pop-up advertisements</source>
        <translation>Block pop-up advertisements</translation>
    </message>
    <message>
        <source>Block Roku telemetry</source>
        <translation>Block Roku telemetry</translation>
    </message>
    <message>
        <source>Block Samsung telemetry</source>
        <translation>Block Samsung telemetry</translation>
    </message>
    <message>
        <source>Block Snapchat</source>
        <translation>Block Snapchat</translation>
    </message>
    <message>
        <source>Block social networks without their own switch</source>
        <translation>Block social networks without their own switch</translation>
    </message>
    <message>
        <source>Block TikTok</source>
        <translation>Block TikTok</translation>
    </message>
    <message>
        <source>Block torrent and piracy sites</source>
        <translation>Block torrent and piracy sites</translation>
    </message>
    <message>
        <source>Block Twitter / X</source>
        <translation>Block Twitter / X</translation>
    </message>
    <message>
        <source>Block unfiltered search engines</source>
        <translation>Block unfiltered search engines</translation>
    </message>
    <message>
        <source>Block URL shortening services</source>
        <translation>Block URL shortening services</translation>
    </message>
    <message>
        <source>Block Xiaomi telemetry</source>
        <translation>Block Xiaomi telemetry</translation>
    </message>
    <message>
        <source>Block: always block this domain</source>
        <translation>Block: always block this domain</translation>
    </message>
    <message>
        <source>BLOCKED</source>
        <translation>BLOCKED</translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation>Blocked</translation>
    </message>
    <message>
        <source>Blocked Today</source>
        <translation>Blocked Today</translation>
    </message>
    <message>
        <source>Blocking</source>
        <translation>Blocking</translation>
    </message>
    <message>
        <source>Blocking %1/%2</source>
        <translation>Blocking %1/%2</translation>
    </message>
    <message>
        <source>Blocklist</source>
        <translation>Blocklist</translation>
    </message>
    <message>
        <source>Blocklist download failed</source>
        <translation>Blocklist download failed</translation>
    </message>
    <message>
        <source>Blocklist Download Failed – Retry</source>
        <translation>Blocklist Download Failed – Retry</translation>
    </message>
    <message>
        <source>Blocklist Format</source>
        <translation>Blocklist Format</translation>
    </message>
    <message>
        <source>Blocklist Metadata</source>
        <translation>Blocklist Metadata</translation>
    </message>
    <message>
        <source>Blocklist Ready</source>
        <translation>Blocklist Ready</translation>
    </message>
    <message>
        <source>Blocklist sources, update time, domain count</source>
        <translation>Blocklist sources, update time, domain count</translation>
    </message>
    <message>
        <source>Blocklist Update Frequency</source>
        <translation>Blocklist Update Frequency</translation>
    </message>
    <message>
        <source>Blocklist Update Status</source>
        <translation>Blocklist Update Status</translation>
    </message>
    <message>
        <source>Blocklists Updated</source>
        <translation>Blocklists Updated</translation>
    </message>
    <message>
        <source>Blocks ads and trackers by filtering DNS requests</source>
        <translation>Blocks ads and trackers by filtering DNS requests</translation>
    </message>
    <message>
        <source>Blocks ads and trackers on every app</source>
        <translation>Blocks ads and trackers on every app</translation>
    </message>
    <message>
        <source>Blocks all gambling content</source>
        <translation>Blocks all gambling content</translation>
    </message>
    <message>
        <source>Blocks all major platforms</source>
        <translation>Blocks all major platforms</translation>
    </message>
    <message>
        <source>Blocks connections even when your browser has cached DNS results</source>
        <translation>Blocks connections even when your browser has cached DNS results</translation>
    </message>
    <message>
        <source>Blocks connections to ads and trackers even when your browser has cached their IP addresses. This ensures blocking works immediately when you change settings.</source>
        <translation>Blocks connections to ads and trackers even when your browser has cached their IP addresses. This ensures blocking works immediately when you change settings.</translation>
    </message>
    <message>
        <source>Blocks major gambling sites</source>
        <translation>Blocks major gambling sites</translation>
    </message>
    <message>
        <source>Body text on the card background. Secondary and tertiary texts follow.</source>
        <translation>Body text on the card background. Secondary and tertiary texts follow.</translation>
    </message>
    <message>
        <source>Both extensions approved!</source>
        <translation>Both extensions approved!</translation>
    </message>
    <message>
        <source>Brand colours</source>
        <translation>Brand colours</translation>
    </message>
    <message>
        <source>Bypass Prevention</source>
        <translation>Bypass Prevention</translation>
    </message>
    <message>
        <source>CACHE</source>
        <translation>CACHE</translation>
    </message>
    <message>
        <source>Cached User Account</source>
        <translation>Cached User Account</translation>
    </message>
    <message>
        <source>Cached user account in preferences.json</source>
        <translation>Cached user account in preferences.json</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Card title</source>
        <translation>Card title</translation>
    </message>
    <message>
        <source>Categories</source>
        <translation>Categories</translation>
    </message>
    <message>
        <source>Change blocking categories</source>
        <translation>Change blocking categories</translation>
    </message>
    <message>
        <source>Change PIN</source>
        <translation>Change PIN</translation>
    </message>
    <message>
        <source>Change protection preset</source>
        <translation>Change protection preset</translation>
    </message>
    <message>
        <source>Change Your PIN</source>
        <translation>Change Your PIN</translation>
    </message>
    <message>
        <source>Check for blocklist updates</source>
        <translation>Check for blocklist updates</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Check for Updates...</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Check for Updates…</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>Check Now</translation>
    </message>
    <message>
        <source>Check that Ferrow is installed from its package and that you can approve changes with an administrator's password, then click the button again. The help page explains each step.</source>
        <translation>Check that Ferrow is installed from its package and that you can approve changes with an administrator's password, then click the button again. The help page explains each step.</translation>
    </message>
    <message>
        <source>Check that its message names Ferrow</source>
        <translation>Check that its message names Ferrow</translation>
    </message>
    <message>
        <source>Check Your Email</source>
        <translation>Check Your Email</translation>
    </message>
    <message>
        <source>Check your inbox and spam/junk folder for the verification code.</source>
        <translation>Check your inbox and spam/junk folder for the verification code.</translation>
    </message>
    <message>
        <source>Check your spam folder if you don't see it.</source>
        <translation>Check your spam folder if you don't see it.</translation>
    </message>
    <message>
        <source>Checked %@</source>
        <translation>Checked %@</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Checking</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>Checking for updates...</translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>Choose a passkey on this computer to sign in to %1.</source>
        <translation>Choose a passkey on this computer to sign in to %1.</translation>
    </message>
    <message>
        <source>Choose one protection level. Currently selected: %1</source>
        <translation>Choose one protection level. Currently selected: %1</translation>
    </message>
    <message>
        <source>Choose social networks</source>
        <translation>Choose social networks</translation>
    </message>
    <message>
        <source>Choose What to Block</source>
        <translation>Choose What to Block</translation>
    </message>
    <message>
        <source>Cleaning up system files...</source>
        <translation>Cleaning up system files...</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Clear &amp; Sign Out</source>
        <translation>Clear &amp; Sign Out</translation>
    </message>
    <message>
        <source>Clear all logs</source>
        <translation>Clear all logs</translation>
    </message>
    <message>
        <source>Clear all logs?</source>
        <translation>Clear all logs?</translation>
    </message>
    <message>
        <source>Clear Data</source>
        <translation>Clear Data</translation>
    </message>
    <message>
        <source>Clear Logs</source>
        <translation>Clear Logs</translation>
    </message>
    <message>
        <source>Clear Search</source>
        <translation>Clear Search</translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation>Clear search</translation>
    </message>
    <message>
        <source>Clear Selected</source>
        <translation>Clear Selected</translation>
    </message>
    <message>
        <source>Clearing user data...</source>
        <translation>Clearing user data...</translation>
    </message>
    <message>
        <source>Click "Authenticate"</source>
        <translation>Click "Authenticate"</translation>
    </message>
    <message>
        <source>Click "Authenticate" (the blue button) to enable the Content Filter Extension.</source>
        <translation>Click "Authenticate" (the blue button) to enable the Content Filter Extension.</translation>
    </message>
    <message>
        <source>Click "Authenticate" (the blue button) to enable the DNS Proxy Extension.</source>
        <translation>Click "Authenticate" (the blue button) to enable the DNS Proxy Extension.</translation>
    </message>
    <message>
        <source>Click "Authenticate" to enable Ferrow</source>
        <translation>Click "Authenticate" to enable Ferrow</translation>
    </message>
    <message>
        <source>Click Enable to resume protection</source>
        <translation>Click Enable to resume protection</translation>
    </message>
    <message>
        <source>Click the button below to enable DNS filtering</source>
        <translation>Click the button below to enable DNS filtering</translation>
    </message>
    <message>
        <source>Click this!</source>
        <translation>Click this!</translation>
    </message>
    <message>
        <source>Click to toggle</source>
        <translation>Click to toggle</translation>
    </message>
    <message>
        <source>Click to toggle protection</source>
        <translation>Click to toggle protection</translation>
    </message>
    <message>
        <source>Click to view detailed statistics</source>
        <translation>Click to view detailed statistics</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Compatibility exceptions</source>
        <translation>Compatibility exceptions</translation>
    </message>
    <message>
        <source>Compatibility exceptions are on</source>
        <translation>Compatibility exceptions are on</translation>
    </message>
    <message>
        <source>Compiles the blocklist file distributed with the application; its source is the corresponding source of the compiled blocklist.</source>
        <translation>Compiles the blocklist file distributed with the application; its source is the corresponding source of the compiled blocklist.</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>Complete</translation>
    </message>
    <message>
        <source>Complete Your Setup</source>
        <translation>Complete Your Setup</translation>
    </message>
    <message>
        <source>Components</source>
        <translation>Components</translation>
    </message>
    <message>
        <source>Configure advanced options like trusted networks and exceptions.</source>
        <translation>Configure advanced options like trusted networks and exceptions.</translation>
    </message>
    <message>
        <source>Configured</source>
        <translation>Configured</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Confirm New PIN</source>
        <translation>Confirm New PIN</translation>
    </message>
    <message>
        <source>Confirm Password</source>
        <translation>Confirm Password</translation>
    </message>
    <message>
        <source>Confirm PIN</source>
        <translation>Confirm PIN</translation>
    </message>
    <message>
        <source>Connect to a Wi-Fi network and click "Trust" to add it</source>
        <translation>Connect to a Wi-Fi network and click "Trust" to add it</translation>
    </message>
    <message>
        <source>Connect to a Wi-Fi network to use trusted networks</source>
        <translation>Connect to a Wi-Fi network to use trusted networks</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Connected to Ferrow servers</source>
        <translation>Connected to Ferrow servers</translation>
    </message>
    <message>
        <source>Connected to Wi-Fi</source>
        <translation>Connected to Wi-Fi</translation>
    </message>
    <message>
        <source>Connection rejected by server</source>
        <translation>Connection rejected by server</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>Connections</translation>
    </message>
    <message>
        <source>Connections opened earlier</source>
        <translation>Connections opened earlier</translation>
    </message>
    <message>
        <source>Contains lowercase letter</source>
        <translation>Contains lowercase letter</translation>
    </message>
    <message>
        <source>Contains number</source>
        <translation>Contains number</translation>
    </message>
    <message>
        <source>Contains special character</source>
        <translation>Contains special character</translation>
    </message>
    <message>
        <source>Contains uppercase letter</source>
        <translation>Contains uppercase letter</translation>
    </message>
    <message>
        <source>Content Filter</source>
        <translation>Content Filter</translation>
    </message>
    <message>
        <source>Content Filter catches cached connections</source>
        <translation>Content Filter catches cached connections</translation>
    </message>
    <message>
        <source>Content Filter Extension</source>
        <translation>Content Filter Extension</translation>
    </message>
    <message>
        <source>Content Filtering</source>
        <translation>Content Filtering</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>Control Protection</source>
        <translation>Control Protection</translation>
    </message>
    <message>
        <source>Could Not Change the Logging Level</source>
        <translation>Could Not Change the Logging Level</translation>
    </message>
    <message>
        <source>Create a new password for your account</source>
        <translation>Create a new password for your account</translation>
    </message>
    <message>
        <source>Create a passkey for %1 on this computer?</source>
        <translation>Create a passkey for %1 on this computer?</translation>
    </message>
    <message>
        <source>Create a PIN</source>
        <translation>Create a PIN</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>Create Account</translation>
    </message>
    <message>
        <source>Create one</source>
        <translation>Create one</translation>
    </message>
    <message>
        <source>Create your Ferrow account</source>
        <translation>Create your Ferrow account</translation>
    </message>
    <message>
        <source>Creating Account...</source>
        <translation>Creating Account...</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>Current Network</source>
        <translation>Current Network</translation>
    </message>
    <message>
        <source>Current PIN</source>
        <translation>Current PIN</translation>
    </message>
    <message>
        <source>Current session</source>
        <translation>Current session</translation>
    </message>
    <message>
        <source>Current Status</source>
        <translation>Current Status</translation>
    </message>
    <message>
        <source>Current Version</source>
        <translation>Current Version</translation>
    </message>
    <message>
        <source>Custom Blocklist</source>
        <translation>Custom Blocklist</translation>
    </message>
    <message>
        <source>Custom Mode</source>
        <translation>Custom Mode</translation>
    </message>
    <message>
        <source>Daemon</source>
        <translation>Daemon</translation>
    </message>
    <message>
        <source>Dark appearance</source>
        <translation>Dark appearance</translation>
    </message>
    <message>
        <source>Data Management</source>
        <translation>Data Management</translation>
    </message>
    <message>
        <source>Deactivating the DNS proxy and content filter...</source>
        <translation>Deactivating the DNS proxy and content filter...</translation>
    </message>
    <message>
        <source>Degraded: %1</source>
        <translation>Degraded: %1</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>Delete Account</translation>
    </message>
    <message>
        <source>Delete Account?</source>
        <translation>Delete Account?</translation>
    </message>
    <message>
        <source>Delete Passkey</source>
        <translation>Delete Passkey</translation>
    </message>
    <message>
        <source>Denied</source>
        <translation>Denied</translation>
    </message>
    <message>
        <source>Destructive</source>
        <translation>Destructive</translation>
    </message>
    <message>
        <source>Dev</source>
        <translation>Dev</translation>
    </message>
    <message>
        <source>Developer</source>
        <translation>Developer</translation>
    </message>
    <message>
        <source>Developer mode enabled!</source>
        <translation>Developer mode enabled!</translation>
    </message>
    <message>
        <source>Developer Tools</source>
        <translation>Developer Tools</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>Device Name</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>Device name</translation>
    </message>
    <message>
        <source>Device not found.</source>
        <translation>Device not found.</translation>
    </message>
    <message>
        <source>Device Removed</source>
        <translation>Device Removed</translation>
    </message>
    <message>
        <source>Device Trackers</source>
        <translation>Device Trackers</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>DGA Detection</source>
        <translation>DGA Detection</translation>
    </message>
    <message>
        <source>Diagnostics and testing tools. These settings are meant for development and testing only.</source>
        <translation>Diagnostics and testing tools. These settings are meant for development and testing only.</translation>
    </message>
    <message>
        <source>Didn't receive the code?</source>
        <translation>Didn't receive the code?</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Disable</translation>
    </message>
    <message>
        <source>Disable Developer Mode</source>
        <translation>Disable Developer Mode</translation>
    </message>
    <message>
        <source>Disable Parental Controls</source>
        <translation>Disable Parental Controls</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Disabled</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>disabled</translation>
    </message>
    <message>
        <source>Disabling DNS filtering...</source>
        <translation>Disabling DNS filtering...</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Dismiss tip</source>
        <translation>Dismiss tip</translation>
    </message>
    <message>
        <source>Dismissals: %1 • Completed: %2</source>
        <translation>Dismissals: %1 • Completed: %2</translation>
    </message>
    <message>
        <source>Display Status</source>
        <translation>Display Status</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <source>DNS Ext</source>
        <translation>DNS Ext</translation>
    </message>
    <message>
        <source>DNS Filter blocks ad domains at resolution</source>
        <translation>DNS Filter blocks ad domains at resolution</translation>
    </message>
    <message>
        <source>DNS Filtering</source>
        <translation>DNS Filtering</translation>
    </message>
    <message>
        <source>DNS filtering could not be enabled</source>
        <translation>DNS filtering could not be enabled</translation>
    </message>
    <message>
        <source>DNS Filtering enabled!</source>
        <translation>DNS Filtering enabled!</translation>
    </message>
    <message>
        <source>DNS filtering was switched off again.</source>
        <translation>DNS filtering was switched off again.</translation>
    </message>
    <message>
        <source>DNS protection for this computer</source>
        <translation>DNS protection for this computer</translation>
    </message>
    <message>
        <source>DNS Proxy</source>
        <translation>DNS Proxy</translation>
    </message>
    <message>
        <source>DNS Proxy Extension</source>
        <translation>DNS Proxy Extension</translation>
    </message>
    <message>
        <source>DNS Proxy Extension enabled!</source>
        <translation>DNS Proxy Extension enabled!</translation>
    </message>
    <message>
        <source>DoH VPN Bypass</source>
        <translation>DoH VPN Bypass</translation>
    </message>
    <message>
        <source>Domain %1 is allowed by you</source>
        <translation>Domain %1 is allowed by you</translation>
    </message>
    <message>
        <source>Domain %1 is blocked by you</source>
        <translation>Domain %1 is blocked by you</translation>
    </message>
    <message>
        <source>Domain %1 is system protected and cannot be modified</source>
        <translation>Domain %1 is system protected and cannot be modified</translation>
    </message>
    <message>
        <source>Domain %1 uses default rules</source>
        <translation>Domain %1 uses default rules</translation>
    </message>
    <message>
        <source>Domain Override Updated</source>
        <translation>Domain Override Updated</translation>
    </message>
    <message>
        <source>Domain to allow</source>
        <translation>Domain to allow</translation>
    </message>
    <message>
        <source>Domain to block</source>
        <translation>Domain to block</translation>
    </message>
    <message>
        <source>Domains that will always be blocked</source>
        <translation>Domains that will always be blocked</translation>
    </message>
    <message>
        <source>Domains that will never be blocked</source>
        <translation>Domains that will never be blocked</translation>
    </message>
    <message>
        <source>Don't click</source>
        <translation>Don't click</translation>
    </message>
    <message>
        <source>Don't have an account?</source>
        <translation>Don't have an account?</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Double-click to open Account settings</source>
        <translation>Double-click to open Account settings</translation>
    </message>
    <message>
        <source>Download and Install Update…</source>
        <translation>Download and Install Update…</translation>
    </message>
    <message>
        <source>Downloading %1%</source>
        <translation>Downloading %1%</translation>
    </message>
    <message>
        <source>Downloading app update...</source>
        <translation>Downloading app update...</translation>
    </message>
    <message>
        <source>Downloading blocklist</source>
        <translation>Downloading blocklist</translation>
    </message>
    <message>
        <source>Downloading Blocklist…</source>
        <translation>Downloading Blocklist…</translation>
    </message>
    <message>
        <source>Downloading Blocklist… %d%%</source>
        <translation>Downloading Blocklist… %d%%</translation>
    </message>
    <message>
        <source>Downloading the blocklist. Blocking begins when it completes.</source>
        <translation>Downloading the blocklist. Blocking begins when it completes.</translation>
    </message>
    <message>
        <source>Downloading…</source>
        <translation>Downloading…</translation>
    </message>
    <message>
        <source>Drugs</source>
        <translation>Drugs</translation>
    </message>
    <message>
        <source>Drugs category blocklist source data.</source>
        <translation>Drugs category blocklist source data.</translation>
    </message>
    <message>
        <source>Dynamic DNS</source>
        <translation>Dynamic DNS</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>Email Not Verified</source>
        <translation>Email Not Verified</translation>
    </message>
    <message>
        <source>Email Verification</source>
        <translation>Email Verification</translation>
    </message>
    <message>
        <source>Email Verified!</source>
        <translation>Email Verified!</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>Enable categories like Threats, Ads, or Adult Content. Each tile toggles a set of blocklists.</source>
        <translation>Enable categories like Threats, Ads, or Adult Content. Each tile toggles a set of blocklists.</translation>
    </message>
    <message>
        <source>Enable Content Filter</source>
        <translation>Enable Content Filter</translation>
    </message>
    <message>
        <source>Enable Content Filter Extension</source>
        <translation>Enable Content Filter Extension</translation>
    </message>
    <message>
        <source>Enable DNS Filtering</source>
        <translation>Enable DNS Filtering</translation>
    </message>
    <message>
        <source>Enable DNS Proxy Extension</source>
        <translation>Enable DNS Proxy Extension</translation>
    </message>
    <message>
        <source>Enable Notifications</source>
        <translation>Enable Notifications</translation>
    </message>
    <message>
        <source>Enable Parental Controls</source>
        <translation>Enable Parental Controls</translation>
    </message>
    <message>
        <source>Enable protection</source>
        <translation>Enable protection</translation>
    </message>
    <message>
        <source>Enable tiles below to protect your device</source>
        <translation>Enable tiles below to protect your device</translation>
    </message>
    <message>
        <source>Enable/disable DNS filtering</source>
        <translation>Enable/disable DNS filtering</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>enabled</source>
        <translation>enabled</translation>
    </message>
    <message>
        <source>Enabling protection</source>
        <translation>Enabling protection</translation>
    </message>
    <message>
        <source>Enabling...</source>
        <translation>Enabling...</translation>
    </message>
    <message>
        <source>Enhanced blocking - may affect some sites</source>
        <translation>Enhanced blocking - may affect some sites</translation>
    </message>
    <message>
        <source>Enter a domain name</source>
        <translation>Enter a domain name</translation>
    </message>
    <message>
        <source>Enter a network name</source>
        <translation>Enter a network name</translation>
    </message>
    <message>
        <source>Enter current PIN</source>
        <translation>Enter current PIN</translation>
    </message>
    <message>
        <source>Enter password reset token from email</source>
        <translation>Enter password reset token from email</translation>
    </message>
    <message>
        <source>Enter PIN</source>
        <translation>Enter PIN</translation>
    </message>
    <message>
        <source>Enter Reset Token</source>
        <translation>Enter Reset Token</translation>
    </message>
    <message>
        <source>Enter the 6-digit code below to verify your email.</source>
        <translation>Enter the 6-digit code below to verify your email.</translation>
    </message>
    <message>
        <source>Enter your current PIN and choose a new one</source>
        <translation>Enter your current PIN and choose a new one</translation>
    </message>
    <message>
        <source>Enter your email address and we'll send you a link to reset your password.</source>
        <translation>Enter your email address and we'll send you a link to reset your password.</translation>
    </message>
    <message>
        <source>Enter your password</source>
        <translation>Enter your password</translation>
    </message>
    <message>
        <source>Enter your password if prompted</source>
        <translation>Enter your password if prompted</translation>
    </message>
    <message>
        <source>Enter your PIN to disable parental controls. Anyone will be able to change filtering settings.</source>
        <translation>Enter your PIN to disable parental controls. Anyone will be able to change filtering settings.</translation>
    </message>
    <message>
        <source>Enter your PIN to unlock
parental controls</source>
        <translation>Enter your PIN to unlock
parental controls</translation>
    </message>
    <message>
        <source>Enterprise</source>
        <translation>Enterprise</translation>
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
        <translation>Europe (GDPR)</translation>
    </message>
    <message>
        <source>Everything except debug messages.</source>
        <translation>Everything except debug messages.</translation>
    </message>
    <message>
        <source>Everything is Working</source>
        <translation>Everything is Working</translation>
    </message>
    <message>
        <source>Everything, debug messages included. Use it only while investigating a problem.</source>
        <translation>Everything, debug messages included. Use it only while investigating a problem.</translation>
    </message>
    <message>
        <source>exception.linkedinEmbeds.title</source>
        <translation>LinkedIn embeds and sign-in</translation>
    </message>
    <message>
        <source>exception.metaGraph.title</source>
        <translation>Facebook &amp; Instagram comments</translation>
    </message>
    <message>
        <source>exception.metaLogin.title</source>
        <translation>Log in with Facebook</translation>
    </message>
    <message>
        <source>exception.whatsapp.title</source>
        <translation>WhatsApp</translation>
    </message>
    <message>
        <source>Exceptions</source>
        <translation>Exceptions</translation>
    </message>
    <message>
        <source>Exceptions apply only to the V4 blocklist.</source>
        <translation>Exceptions apply only to the V4 blocklist.</translation>
    </message>
    <message>
        <source>Exceptions never change how Ferrow and system services are handled.</source>
        <translation>Exceptions never change how Ferrow and system services are handled.</translation>
    </message>
    <message>
        <source>Expert Mode</source>
        <translation>Expert Mode</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>Expired</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>Expires</translation>
    </message>
    <message>
        <source>Extended TikTok tracking protection</source>
        <translation>Extended TikTok tracking protection</translation>
    </message>
    <message>
        <source>Extension loaded</source>
        <translation>Extension loaded</translation>
    </message>
    <message>
        <source>Extensions Disabled</source>
        <translation>Extensions Disabled</translation>
    </message>
    <message>
        <source>Facebook</source>
        <translation>Facebook</translation>
    </message>
    <message>
        <source>FAILED</source>
        <translation>FAILED</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>Failed to clean up system files: %1</source>
        <translation>Failed to clean up system files: %1</translation>
    </message>
    <message>
        <source>Failed to connect to Ferrow daemon</source>
        <translation>Failed to connect to Ferrow daemon</translation>
    </message>
    <message>
        <source>Failed to disable protection</source>
        <translation>Failed to disable protection</translation>
    </message>
    <message>
        <source>Failed to enable protection</source>
        <translation>Failed to enable protection</translation>
    </message>
    <message>
        <source>Failed to encode configuration data.</source>
        <translation>Failed to encode configuration data.</translation>
    </message>
    <message>
        <source>Failed to encode message</source>
        <translation>Failed to encode message</translation>
    </message>
    <message>
        <source>Failed to unlock: %1</source>
        <translation>Failed to unlock: %1</translation>
    </message>
    <message>
        <source>Failed to update domain: %1</source>
        <translation>Failed to update domain: %1</translation>
    </message>
    <message>
        <source>Failed to write configuration</source>
        <translation>Failed to write configuration</translation>
    </message>
    <message>
        <source>Fair</source>
        <translation>Fair</translation>
    </message>
    <message>
        <source>Fast, secure access to your account</source>
        <translation>Fast, secure access to your account</translation>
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
        <translation>Ferrow by Zunia, protection active</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection paused</source>
        <translation>Ferrow by Zunia, protection paused</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection unavailable</source>
        <translation>Ferrow by Zunia, protection unavailable</translation>
    </message>
    <message>
        <source>Ferrow Content Filter starts once you approve</source>
        <translation>Ferrow Content Filter starts once you approve</translation>
    </message>
    <message>
        <source>Ferrow DNS Proxy starts once you approve</source>
        <translation>Ferrow DNS Proxy starts once you approve</translation>
    </message>
    <message>
        <source>Ferrow Enabled</source>
        <translation>Ferrow Enabled</translation>
    </message>
    <message>
        <source>Ferrow has not finished checking protection. The DNS proxy and the content filter run as system services: quitting leaves them as they are.</source>
        <translation>Ferrow has not finished checking protection. The DNS proxy and the content filter run as system services: quitting leaves them as they are.</translation>
    </message>
    <message>
        <source>Ferrow is installed. A few steps switch its protection on.</source>
        <translation>Ferrow is installed. A few steps switch its protection on.</translation>
    </message>
    <message>
        <source>Ferrow is now blocking ads, trackers, and threats.</source>
        <translation>Ferrow is now blocking ads, trackers, and threats.</translation>
    </message>
    <message>
        <source>Ferrow is still running</source>
        <translation>Ferrow is still running</translation>
    </message>
    <message>
        <source>Ferrow lives in your system tray. Click the icon anytime to check your protection status.</source>
        <translation>Ferrow lives in your system tray. Click the icon anytime to check your protection status.</translation>
    </message>
    <message>
        <source>Ferrow may not change files in this folder.</source>
        <translation>Ferrow may not change files in this folder.</translation>
    </message>
    <message>
        <source>Ferrow needs location access to identify Wi-Fi networks and automatically disable filtering on trusted networks.</source>
        <translation>Ferrow needs location access to identify Wi-Fi networks and automatically disable filtering on trusted networks.</translation>
    </message>
    <message>
        <source>Ferrow Paused</source>
        <translation>Ferrow Paused</translation>
    </message>
    <message>
        <source>Ferrow Setup</source>
        <translation>Ferrow Setup</translation>
    </message>
    <message>
        <source>Ferrow Update Available</source>
        <translation>Ferrow Update Available</translation>
    </message>
    <message>
        <source>Ferrow: Checking protection</source>
        <translation>Ferrow: Checking protection</translation>
    </message>
    <message>
        <source>Ferrow: Downloading blocklist</source>
        <translation>Ferrow: Downloading blocklist</translation>
    </message>
    <message>
        <source>Ferrow: Protection active</source>
        <translation>Ferrow: Protection active</translation>
    </message>
    <message>
        <source>Ferrow: Protection active, something needs your attention</source>
        <translation>Ferrow: Protection active, something needs your attention</translation>
    </message>
    <message>
        <source>Ferrow: Protection not working</source>
        <translation>Ferrow: Protection not working</translation>
    </message>
    <message>
        <source>Ferrow: Protection paused</source>
        <translation>Ferrow: Protection paused</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Filter Ext</source>
        <translation>Filter Ext</translation>
    </message>
    <message>
        <source>Filtering active</source>
        <translation>Filtering active</translation>
    </message>
    <message>
        <source>Filtering automatically resumes when you leave a trusted network.</source>
        <translation>Filtering automatically resumes when you leave a trusted network.</translation>
    </message>
    <message>
        <source>filtering continues with cached data</source>
        <translation>filtering continues with cached data</translation>
    </message>
    <message>
        <source>Filtering disabled on %1</source>
        <translation>Filtering disabled on %1</translation>
    </message>
    <message>
        <source>Filtering disabled on trusted network</source>
        <translation>Filtering disabled on trusted network</translation>
    </message>
    <message>
        <source>Filtering for this app</source>
        <translation>Filtering for this app</translation>
    </message>
    <message>
        <source>Filtering will resume when you leave this network</source>
        <translation>Filtering will resume when you leave this network</translation>
    </message>
    <message>
        <source>Filters all DNS queries on your computer to block ads, trackers, and malicious domains before they can load.</source>
        <translation>Filters all DNS queries on your computer to block ads, trackers, and malicious domains before they can load.</translation>
    </message>
    <message>
        <source>Fine-tune your protection by enabling individual category blocklists.</source>
        <translation>Fine-tune your protection by enabling individual category blocklists.</translation>
    </message>
    <message>
        <source>Finish setting up your account</source>
        <translation>Finish setting up your account</translation>
    </message>
    <message>
        <source>Follow these steps:</source>
        <translation>Follow these steps:</translation>
    </message>
    <message>
        <source>Force Refresh JWT</source>
        <translation>Force Refresh JWT</translation>
    </message>
    <message>
        <source>Force Update</source>
        <translation>Force Update</translation>
    </message>
    <message>
        <source>Forgot Password</source>
        <translation>Forgot Password</translation>
    </message>
    <message>
        <source>Forgot Password?</source>
        <translation>Forgot Password?</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>Full</translation>
    </message>
    <message>
        <source>Gambling</source>
        <translation>Gambling</translation>
    </message>
    <message>
        <source>Gambling (Medium)</source>
        <translation>Gambling (Medium)</translation>
    </message>
    <message>
        <source>Get alerts for important events</source>
        <translation>Get alerts for important events</translation>
    </message>
    <message>
        <source>Give your device a name</source>
        <translation>Give your device a name</translation>
    </message>
    <message>
        <source>Give your passkey a name</source>
        <translation>Give your passkey a name</translation>
    </message>
    <message>
        <source>Good</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>Grant location access to see network name and enable trusted network detection</source>
        <translation>Grant location access to see network name and enable trusted network detection</translation>
    </message>
    <message>
        <source>Grant Permission</source>
        <translation>Grant Permission</translation>
    </message>
    <message>
        <source>Hide addresses</source>
        <translation>Hide addresses</translation>
    </message>
    <message>
        <source>Hides this page again. Click the version row in Settings seven times to bring it back.</source>
        <translation>Hides this page again. Click the version row in Settings seven times to bring it back.</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>Hovered</source>
        <translation>Hovered</translation>
    </message>
    <message>
        <source>How often the app asks the daemon for a blocklist update. The default is every 6 hours.</source>
        <translation>How often the app asks the daemon for a blocklist update. The default is every 6 hours.</translation>
    </message>
    <message>
        <source>Huawei Tracking</source>
        <translation>Huawei Tracking</translation>
    </message>
    <message>
        <source>I agree to the</source>
        <translation>I agree to the</translation>
    </message>
    <message>
        <source>Icon State Override</source>
        <translation>Icon State Override</translation>
    </message>
    <message>
        <source>Ideal for school and workplace networks that have their own content filtering.</source>
        <translation>Ideal for school and workplace networks that have their own content filtering.</translation>
    </message>
    <message>
        <source>in %1 day</source>
        <translation>in %1 day</translation>
    </message>
    <message>
        <source>in %1 days</source>
        <translation>in %1 days</translation>
    </message>
    <message>
        <source>in %1 hr.</source>
        <translation>in %1 hr.</translation>
    </message>
    <message>
        <source>in %1 min.</source>
        <translation>in %1 min.</translation>
    </message>
    <message>
        <source>in %1 mo.</source>
        <translation>in %1 mo.</translation>
    </message>
    <message>
        <source>in %1 sec.</source>
        <translation>in %1 sec.</translation>
    </message>
    <message>
        <source>in %1 wk.</source>
        <translation>in %1 wk.</translation>
    </message>
    <message>
        <source>in %1 yr.</source>
        <translation>in %1 yr.</translation>
    </message>
    <message>
        <source>in %1d</source>
        <translation>in %1d</translation>
    </message>
    <message>
        <source>in %1h</source>
        <translation>in %1h</translation>
    </message>
    <message>
        <source>in %1m</source>
        <translation>in %1m</translation>
    </message>
    <message>
        <source>in %1mo</source>
        <translation>in %1mo</translation>
    </message>
    <message>
        <source>in %1s</source>
        <translation>in %1s</translation>
    </message>
    <message>
        <source>in %1w</source>
        <translation>in %1w</translation>
    </message>
    <message>
        <source>in %1y</source>
        <translation>in %1y</translation>
    </message>
    <message>
        <source>in %lld days</source>
        <translation>in %lld days</translation>
    </message>
    <message>
        <source>in %lld hr.</source>
        <translation>in %lld hr.</translation>
    </message>
    <message>
        <source>in %lld min.</source>
        <translation>in %lld min.</translation>
    </message>
    <message>
        <source>in %lld mo.</source>
        <translation>in %lld mo.</translation>
    </message>
    <message>
        <source>in %lld sec.</source>
        <translation>in %lld sec.</translation>
    </message>
    <message>
        <source>in %lld wk.</source>
        <translation>in %lld wk.</translation>
    </message>
    <message>
        <source>in %lld yr.</source>
        <translation>in %lld yr.</translation>
    </message>
    <message>
        <source>included</source>
        <translation>included</translation>
    </message>
    <message>
        <source>Incorrect email or password.</source>
        <translation>Incorrect email or password.</translation>
    </message>
    <message>
        <source>Incorrect PIN</source>
        <translation>Incorrect PIN</translation>
    </message>
    <message>
        <source>Instagram</source>
        <translation>Instagram</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Install</translation>
    </message>
    <message>
        <source>Install Now</source>
        <translation>Install Now</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Install Update</translation>
    </message>
    <message>
        <source>Install update version %1</source>
        <translation>Install update version %1</translation>
    </message>
    <message>
        <source>Installation Complete</source>
        <translation>Installation Complete</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>Installed</translation>
    </message>
    <message>
        <source>Invalid current PIN</source>
        <translation>Invalid current PIN</translation>
    </message>
    <message>
        <source>Invalid PIN</source>
        <translation>Invalid PIN</translation>
    </message>
    <message>
        <source>Invalid WebSocket URL</source>
        <translation>Invalid WebSocket URL</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>Just now</translation>
    </message>
    <message>
        <source>Keep Ferrow running: it starts again if it stops, and quitting only closes its windows</source>
        <translation>Keep Ferrow running: it starts again if it stops, and quitting only closes its windows</translation>
    </message>
    <message>
        <source>Keep me updated on new features and improvements</source>
        <translation>Keep me updated on new features and improvements</translation>
    </message>
    <message>
        <source>Kept in this computer's keyring</source>
        <translation>Kept in this computer's keyring</translation>
    </message>
    <message>
        <source>Keyring (Refresh Tokens)</source>
        <translation>Keyring (Refresh Tokens)</translation>
    </message>
    <message>
        <source>Keyring locked</source>
        <translation>Keyring locked</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Language, launch at login, expert mode, selected tab, Basic Social tile memory, exceptions note</source>
        <translation>Language, launch at login, expert mode, selected tab, Basic Social tile memory, exceptions note</translation>
    </message>
    <message>
        <source>Last 24 Hours</source>
        <translation>Last 24 Hours</translation>
    </message>
    <message>
        <source>Last 7 Days</source>
        <translation>Last 7 Days</translation>
    </message>
    <message>
        <source>Last active: %1</source>
        <translation>Last active: %1</translation>
    </message>
    <message>
        <source>Last Check</source>
        <translation>Last Check</translation>
    </message>
    <message>
        <source>Last Error</source>
        <translation>Last Error</translation>
    </message>
    <message>
        <source>Last Update</source>
        <translation>Last Update</translation>
    </message>
    <message>
        <source>Last used %1</source>
        <translation>Last used %1</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>Launch at Login</source>
        <translation>Launch at Login</translation>
    </message>
    <message>
        <source>Learn More</source>
        <translation>Learn More</translation>
    </message>
    <message>
        <source>Legal</source>
        <translation>Legal</translation>
    </message>
    <message>
        <source>LG Tracking</source>
        <translation>LG Tracking</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>Light appearance</source>
        <translation>Light appearance</translation>
    </message>
    <message>
        <source>Light Protection</source>
        <translation>Light Protection</translation>
    </message>
    <message>
        <source>Lightweight protection designed to help keep your family safer online. No tech skills needed.</source>
        <translation>Lightweight protection designed to help keep your family safer online. No tech skills needed.</translation>
    </message>
    <message>
        <source>Limited connectivity</source>
        <translation>Limited connectivity</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>Loading devices...</source>
        <translation>Loading devices...</translation>
    </message>
    <message>
        <source>Loading passkeys...</source>
        <translation>Loading passkeys...</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>Location Access Denied</source>
        <translation>Location Access Denied</translation>
    </message>
    <message>
        <source>Location Permission Required</source>
        <translation>Location Permission Required</translation>
    </message>
    <message>
        <source>Location Required</source>
        <translation>Location Required</translation>
    </message>
    <message>
        <source>Location Status</source>
        <translation>Location Status</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>Lock</translation>
    </message>
    <message>
        <source>Lock parental controls to prevent changes</source>
        <translation>Lock parental controls to prevent changes</translation>
    </message>
    <message>
        <source>Lock Settings</source>
        <translation>Lock Settings</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>Lock settings</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Locked</translation>
    </message>
    <message>
        <source>Locking</source>
        <translation>Locking</translation>
    </message>
    <message>
        <source>Logging Level</source>
        <translation>Logging Level</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>Logs</translation>
    </message>
    <message>
        <source>Look for the system's authentication dialog</source>
        <translation>Look for the system's authentication dialog</translation>
    </message>
    <message>
        <source>Makes pages load faster</source>
        <translation>Makes pages load faster</translation>
    </message>
    <message>
        <source>Malware &amp; Phishing</source>
        <translation>Malware &amp; Phishing</translation>
    </message>
    <message>
        <source>Manage Devices</source>
        <translation>Manage Devices</translation>
    </message>
    <message>
        <source>Managed by Always-On Mode</source>
        <translation>Managed by Always-On Mode</translation>
    </message>
    <message>
        <source>Marketing emails</source>
        <translation>Marketing emails</translation>
    </message>
    <message>
        <source>Maximum ad and tracker blocking</source>
        <translation>Maximum ad and tracker blocking</translation>
    </message>
    <message>
        <source>Maximum blocking - may break some sites</source>
        <translation>Maximum blocking - may break some sites</translation>
    </message>
    <message>
        <source>Maximum threat protection - comprehensive blocking</source>
        <translation>Maximum threat protection - comprehensive blocking</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>Medium threat intelligence feed</source>
        <translation>Medium threat intelligence feed</translation>
    </message>
    <message>
        <source>Meta's Graph API serves comments and feeds, and also carries engagement tracking.</source>
        <translation>Meta's Graph API serves comments and feeds, and also carries engagement tracking.</translation>
    </message>
    <message>
        <source>Microsoft Tracking</source>
        <translation>Microsoft Tracking</translation>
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
        <translation>Minimal threat intelligence feed</translation>
    </message>
    <message>
        <source>Modify allowlist/blocklist</source>
        <translation>Modify allowlist/blocklist</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>N/A</translation>
    </message>
    <message>
        <source>Navigate to %1</source>
        <translation>Navigate to %1</translation>
    </message>
    <message>
        <source>Nearby Networks</source>
        <translation>Nearby Networks</translation>
    </message>
    <message>
        <source>Need help?</source>
        <translation>Need help?</translation>
    </message>
    <message>
        <source>Network Changes</source>
        <translation>Network Changes</translation>
    </message>
    <message>
        <source>Network Diagnostics</source>
        <translation>Network Diagnostics</translation>
    </message>
    <message>
        <source>Network error. Please check your connection.</source>
        <translation>Network error. Please check your connection.</translation>
    </message>
    <message>
        <source>Network name (SSID)</source>
        <translation>Network name (SSID)</translation>
    </message>
    <message>
        <source>Network name contains invalid characters</source>
        <translation>Network name contains invalid characters</translation>
    </message>
    <message>
        <source>Network name is too long (max 32 bytes)</source>
        <translation>Network name is too long (max 32 bytes)</translation>
    </message>
    <message>
        <source>Network name unavailable — this may be a hidden network</source>
        <translation>Network name unavailable — this may be a hidden network</translation>
    </message>
    <message>
        <source>Network names (SSIDs) can be spoofed. Use this feature only for networks you trust.</source>
        <translation>Network names (SSIDs) can be spoofed. Use this feature only for networks you trust.</translation>
    </message>
    <message>
        <source>Network Security</source>
        <translation>Network Security</translation>
    </message>
    <message>
        <source>Network Settings</source>
        <translation>Network Settings</translation>
    </message>
    <message>
        <source>Network Type</source>
        <translation>Network Type</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>New</source>
        <translation>New</translation>
    </message>
    <message>
        <source>New Domains</source>
        <translation>New Domains</translation>
    </message>
    <message>
        <source>New Name</source>
        <translation>New Name</translation>
    </message>
    <message>
        <source>New Password</source>
        <translation>New Password</translation>
    </message>
    <message>
        <source>New PIN</source>
        <translation>New PIN</translation>
    </message>
    <message>
        <source>New PIN must be different</source>
        <translation>New PIN must be different</translation>
    </message>
    <message>
        <source>Newest %1 matches of %2 logged queries</source>
        <translation>Newest %1 matches of %2 logged queries</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>No app activity recorded yet</source>
        <translation>No app activity recorded yet</translation>
    </message>
    <message>
        <source>No blocked domains yet</source>
        <translation>No blocked domains yet</translation>
    </message>
    <message>
        <source>No blocked queries yet</source>
        <translation>No blocked queries yet</translation>
    </message>
    <message>
        <source>No connection - using cached data</source>
        <translation>No connection - using cached data</translation>
    </message>
    <message>
        <source>No data yet</source>
        <translation>No data yet</translation>
    </message>
    <message>
        <source>No Devices Protected</source>
        <translation>No Devices Protected</translation>
    </message>
    <message>
        <source>No dialog? Click 'Open Help Page' below</source>
        <translation>No dialog? Click 'Open Help Page' below</translation>
    </message>
    <message>
        <source>No DNS Queries</source>
        <translation>No DNS Queries</translation>
    </message>
    <message>
        <source>No domain among %1 logged queries contains “%2”.</source>
        <translation>No domain among %1 logged queries contains “%2”.</translation>
    </message>
    <message>
        <source>No logged query passes this filter.</source>
        <translation>No logged query passes this filter.</translation>
    </message>
    <message>
        <source>No Matching Queries</source>
        <translation>No Matching Queries</translation>
    </message>
    <message>
        <source>No more than 8 digits</source>
        <translation>No more than 8 digits</translation>
    </message>
    <message>
        <source>No nearby networks found</source>
        <translation>No nearby networks found</translation>
    </message>
    <message>
        <source>No networks configured</source>
        <translation>No networks configured</translation>
    </message>
    <message>
        <source>No passkey credential was returned.</source>
        <translation>No passkey credential was returned.</translation>
    </message>
    <message>
        <source>No Passkeys</source>
        <translation>No Passkeys</translation>
    </message>
    <message>
        <source>No password needed</source>
        <translation>No password needed</translation>
    </message>
    <message>
        <source>No trusted networks</source>
        <translation>No trusted networks</translation>
    </message>
    <message>
        <source>No valid verification code found. Please request a new one.</source>
        <translation>No valid verification code found. Please request a new one.</translation>
    </message>
    <message>
        <source>No website data recorded yet</source>
        <translation>No website data recorded yet</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>None (not logged in)</source>
        <translation>None (not logged in)</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Normal Protection</source>
        <translation>Normal Protection</translation>
    </message>
    <message>
        <source>Not a valid domain name</source>
        <translation>Not a valid domain name</translation>
    </message>
    <message>
        <source>Not authenticated. Please sign in.</source>
        <translation>Not authenticated. Please sign in.</translation>
    </message>
    <message>
        <source>Not blocking</source>
        <translation>Not blocking</translation>
    </message>
    <message>
        <source>Not connected to Wi-Fi</source>
        <translation>Not connected to Wi-Fi</translation>
    </message>
    <message>
        <source>Not Determined</source>
        <translation>Not Determined</translation>
    </message>
    <message>
        <source>Not downloaded yet</source>
        <translation>Not downloaded yet</translation>
    </message>
    <message>
        <source>Not Installed</source>
        <translation>Not Installed</translation>
    </message>
    <message>
        <source>Not trusted while parental controls are locked: it must first be confirmed on this network with the PIN.</source>
        <translation>Not trusted while parental controls are locked: it must first be confirmed on this network with the PIN.</translation>
    </message>
    <message>
        <source>not verified</source>
        <translation>not verified</translation>
    </message>
    <message>
        <source>Nothing protects this computer yet: Ferrow's set-up is not complete. Open Ferrow again to finish it.</source>
        <translation>Nothing protects this computer yet: Ferrow's set-up is not complete. Open Ferrow again to finish it.</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>Notify when a downloaded blocklist makes protection active</source>
        <translation>Notify when a downloaded blocklist makes protection active</translation>
    </message>
    <message>
        <source>Notify when joining or leaving trusted networks</source>
        <translation>Notify when joining or leaving trusted networks</translation>
    </message>
    <message>
        <source>Notify when protection is enabled or paused</source>
        <translation>Notify when protection is enabled or paused</translation>
    </message>
    <message>
        <source>now</source>
        <translation>now</translation>
    </message>
    <message>
        <source>Now enable the Content Filter Extension for complete protection.</source>
        <translation>Now enable the Content Filter Extension for complete protection.</translation>
    </message>
    <message>
        <source>Now let's enable DNS filtering to start blocking ads and trackers.</source>
        <translation>Now let's enable DNS filtering to start blocking ads and trackers.</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains (+%@ new).</source>
        <translation>Now protecting against %@ domains (+%@ new).</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains.</source>
        <translation>Now protecting against %@ domains.</translation>
    </message>
    <message>
        <source>Numbers only</source>
        <translation>Numbers only</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Off</translation>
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
        <translation>Offline mode</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>On, locked</source>
        <translation>On, locked</translation>
    </message>
    <message>
        <source>On, unlocked</source>
        <translation>On, unlocked</translation>
    </message>
    <message>
        <source>Onboarding Tour</source>
        <translation>Onboarding Tour</translation>
    </message>
    <message>
        <source>One last step! Enable the content filter for complete protection.</source>
        <translation>One last step! Enable the content filter for complete protection.</translation>
    </message>
    <message>
        <source>Only members of the group “%1” can see statistics and the query log. Protection is not affected.</source>
        <translation>Only members of the group “%1” can see statistics and the query log. Protection is not affected.</translation>
    </message>
    <message>
        <source>Only members of the group “%1” see statistics.</source>
        <translation>Only members of the group “%1” see statistics.</translation>
    </message>
    <message>
        <source>Oops! Wrong Button</source>
        <translation>Oops! Wrong Button</translation>
    </message>
    <message>
        <source>Open Ferrow</source>
        <translation>Open Ferrow</translation>
    </message>
    <message>
        <source>Open Ferrow in a window</source>
        <translation>Open Ferrow in a window</translation>
    </message>
    <message>
        <source>Open Help Page</source>
        <translation>Open Help Page</translation>
    </message>
    <message>
        <source>Open in window</source>
        <translation>Open in window</translation>
    </message>
    <message>
        <source>Open Settings</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>Open Source</source>
        <translation>Open Source</translation>
    </message>
    <message>
        <source>Open Source Acknowledgments</source>
        <translation>Open Source Acknowledgements</translation>
    </message>
    <message>
        <source>Opened earlier</source>
        <translation>Opened earlier</translation>
    </message>
    <message>
        <source>Opens Ferrow's set-up</source>
        <translation>Opens Ferrow's set-up</translation>
    </message>
    <message>
        <source>Opens the repair of Ferrow's set-up</source>
        <translation>Opens the repair of Ferrow's set-up</translation>
    </message>
    <message>
        <source>Operation timed out</source>
        <translation>Operation timed out</translation>
    </message>
    <message>
        <source>Optional</source>
        <translation>Optional</translation>
    </message>
    <message>
        <source>or</source>
        <translation>or</translation>
    </message>
    <message>
        <source>Or select individually:</source>
        <translation>Or select individually:</translation>
    </message>
    <message>
        <source>Other AI Services</source>
        <translation>Other AI Services</translation>
    </message>
    <message>
        <source>Other Apps</source>
        <translation>Other Apps</translation>
    </message>
    <message>
        <source>Other Devices</source>
        <translation>Other Devices</translation>
    </message>
    <message>
        <source>Other Social Networks</source>
        <translation>Other Social Networks</translation>
    </message>
    <message>
        <source>Parental control is not enabled</source>
        <translation>Parental control is not enabled</translation>
    </message>
    <message>
        <source>Parental control is on, but its PIN could not be read. An administrator must reset parental control before a new PIN can be set.</source>
        <translation>Parental control is on, but its PIN could not be read. An administrator must reset parental control before a new PIN can be set.</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Parental Controls</translation>
    </message>
    <message>
        <source>Parental controls are active. Click to enter PIN and unlock settings.</source>
        <translation>Parental controls are active. Click to enter PIN and unlock settings.</translation>
    </message>
    <message>
        <source>Parental controls are locked, so Ferrow keeps running. Start Ferrow again to open its window; unlock the settings there to quit.</source>
        <translation>Parental controls are locked, so Ferrow keeps running. Start Ferrow again to open its window; unlock the settings there to quit.</translation>
    </message>
    <message>
        <source>Parental controls are not enabled</source>
        <translation>Parental controls are not enabled</translation>
    </message>
    <message>
        <source>Parental Controls Disabled</source>
        <translation>Parental Controls Disabled</translation>
    </message>
    <message>
        <source>Parental Controls Enabled</source>
        <translation>Parental Controls Enabled</translation>
    </message>
    <message>
        <source>Passkey</source>
        <translation>Passkey</translation>
    </message>
    <message>
        <source>Passkey Added!</source>
        <translation>Passkey Added!</translation>
    </message>
    <message>
        <source>Passkey Name</source>
        <translation>Passkey Name</translation>
    </message>
    <message>
        <source>Passkey name</source>
        <translation>Passkey name</translation>
    </message>
    <message>
        <source>Passkey Promotion</source>
        <translation>Passkey Promotion</translation>
    </message>
    <message>
        <source>Passkeys</source>
        <translation>Passkeys</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Password requirements: all 5 requirements met</source>
        <translation>Password requirements: all 5 requirements met</translation>
    </message>
    <message>
        <source>Password Reset!</source>
        <translation>Password Reset!</translation>
    </message>
    <message>
        <source>Password strength: Fair or better</source>
        <translation>Password strength: Fair or better</translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation>Passwords do not match</translation>
    </message>
    <message>
        <source>Passwords match</source>
        <translation>Passwords match</translation>
    </message>
    <message>
        <source>Passwords must match</source>
        <translation>Passwords must match</translation>
    </message>
    <message>
        <source>Paste the reset token from your email</source>
        <translation>Paste the reset token from your email</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Pause live updates</source>
        <translation>Pause live updates</translation>
    </message>
    <message>
        <source>Pause protection</source>
        <translation>Pause protection</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>Pausing protection</source>
        <translation>Pausing protection</translation>
    </message>
    <message>
        <source>Pausing...</source>
        <translation>Pausing...</translation>
    </message>
    <message>
        <source>Pending</source>
        <translation>Pending</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>PIN changed successfully!</source>
        <translation>PIN changed successfully!</translation>
    </message>
    <message>
        <source>PIN must be 4-8 digits</source>
        <translation>PIN must be 4-8 digits</translation>
    </message>
    <message>
        <source>PINs don't match</source>
        <translation>PINs don't match</translation>
    </message>
    <message>
        <source>PINs match</source>
        <translation>PINs match</translation>
    </message>
    <message>
        <source>Piracy</source>
        <translation>Piracy</translation>
    </message>
    <message>
        <source>Please approve the Content Filter Extension in the authentication dialog.</source>
        <translation>Please approve the Content Filter Extension in the authentication dialog.</translation>
    </message>
    <message>
        <source>Please approve the DNS Proxy Extension in the authentication dialog.</source>
        <translation>Please approve the DNS Proxy Extension in the authentication dialog.</translation>
    </message>
    <message>
        <source>Please choose a data region to continue.</source>
        <translation>Please choose a data region to continue.</translation>
    </message>
    <message>
        <source>Please choose a valid data region.</source>
        <translation>Please choose a valid data region.</translation>
    </message>
    <message>
        <source>Please enable the Content Filter in the authentication dialog.</source>
        <translation>Please enable the Content Filter in the authentication dialog.</translation>
    </message>
    <message>
        <source>Please enter a valid email address</source>
        <translation>Please enter a valid email address</translation>
    </message>
    <message>
        <source>Please select a data region</source>
        <translation>Please select a data region</translation>
    </message>
    <message>
        <source>Please sign in to manage devices.</source>
        <translation>Please sign in to manage devices.</translation>
    </message>
    <message>
        <source>Pop-up Ads</source>
        <translation>Pop-up Ads</translation>
    </message>
    <message>
        <source>Powers embedded LinkedIn content and Sign in with LinkedIn, and tracks it.</source>
        <translation>Powers embedded LinkedIn content and Sign in with LinkedIn, and tracks it.</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Preparing</translation>
    </message>
    <message>
        <source>Present</source>
        <translation>Present</translation>
    </message>
    <message>
        <source>Pressed</source>
        <translation>Pressed</translation>
    </message>
    <message>
        <source>Prevent DNS filter bypasses</source>
        <translation>Prevent DNS filter bypasses</translation>
    </message>
    <message>
        <source>Primary</source>
        <translation>Primary</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>Privacy Policy</translation>
    </message>
    <message>
        <source>Pro</source>
        <translation>Pro</translation>
    </message>
    <message>
        <source>Pro Protection</source>
        <translation>Pro Protection</translation>
    </message>
    <message>
        <source>Pro++</source>
        <translation>Pro++</translation>
    </message>
    <message>
        <source>Pro++ Protection</source>
        <translation>Pro++ Protection</translation>
    </message>
    <message>
        <source>Process %1</source>
        <translation>Process %1</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Processing...</translation>
    </message>
    <message>
        <source>Product Updates</source>
        <translation>Product Updates</translation>
    </message>
    <message>
        <source>Protect settings with a PIN</source>
        <translation>Protect settings with a PIN</translation>
    </message>
    <message>
        <source>Protected</source>
        <translation>Protected</translation>
    </message>
    <message>
        <source>Protected names are always allowed</source>
        <translation>Protected names are always allowed</translation>
    </message>
    <message>
        <source>Protected Settings</source>
        <translation>Protected Settings</translation>
    </message>
    <message>
        <source>Protecting you from %@ domains.</source>
        <translation>Protecting you from %@ domains.</translation>
    </message>
    <message>
        <source>Protection</source>
        <translation>Protection</translation>
    </message>
    <message>
        <source>Protection Active</source>
        <translation>Protection Active</translation>
    </message>
    <message>
        <source>Protection Changes</source>
        <translation>Protection Changes</translation>
    </message>
    <message>
        <source>Protection Enabled</source>
        <translation>Protection Enabled</translation>
    </message>
    <message>
        <source>Protection is enabled. Click to pause.</source>
        <translation>Protection is enabled. Click to pause.</translation>
    </message>
    <message>
        <source>Protection is not working now, and quitting leaves it so. Open Ferrow again to repair it.</source>
        <translation>Protection is not working now, and quitting leaves it so. Open Ferrow again to repair it.</translation>
    </message>
    <message>
        <source>Protection is paused until the set-up is complete. Click to set up.</source>
        <translation>Protection is paused until the set-up is complete. Click to set up.</translation>
    </message>
    <message>
        <source>Protection is paused. Click to resume.</source>
        <translation>Protection is paused. Click to resume.</translation>
    </message>
    <message>
        <source>Protection Level</source>
        <translation>Protection Level</translation>
    </message>
    <message>
        <source>Protection Locked</source>
        <translation>Protection Locked</translation>
    </message>
    <message>
        <source>Protection Not Changed</source>
        <translation>Protection Not Changed</translation>
    </message>
    <message>
        <source>Protection Paused</source>
        <translation>Protection Paused</translation>
    </message>
    <message>
        <source>Protection paused. Your DNS queries are no longer filtered.</source>
        <translation>Protection paused. Your DNS queries are no longer filtered.</translation>
    </message>
    <message>
        <source>Protection Starting</source>
        <translation>Protection Starting</translation>
    </message>
    <message>
        <source>Protection starting</source>
        <translation>Protection starting</translation>
    </message>
    <message>
        <source>Protection starts once Ferrow's set-up is complete.</source>
        <translation>Protection starts once Ferrow's set-up is complete.</translation>
    </message>
    <message>
        <source>Protection starts when the first blocklist download completes.</source>
        <translation>Protection starts when the first blocklist download completes.</translation>
    </message>
    <message>
        <source>Protection Statistics</source>
        <translation>Protection Statistics</translation>
    </message>
    <message>
        <source>Protection stays on: the DNS proxy and the content filter keep running as system services.</source>
        <translation>Protection stays on: the DNS proxy and the content filter keep running as system services.</translation>
    </message>
    <message>
        <source>Protection stays paused: quitting does not switch it back on. Open Ferrow again to enable it.</source>
        <translation>Protection stays paused: quitting does not switch it back on. Open Ferrow again to enable it.</translation>
    </message>
    <message>
        <source>Protection toggle is locked by parental controls.</source>
        <translation>Protection toggle is locked by parental controls.</translation>
    </message>
    <message>
        <source>Protection Unavailable</source>
        <translation>Protection Unavailable</translation>
    </message>
    <message>
        <source>Protection unavailable. Open Ferrow to set up.</source>
        <translation>Protection unavailable. Open Ferrow to set up.</translation>
    </message>
    <message>
        <source>Protection Updated</source>
        <translation>Protection Updated</translation>
    </message>
    <message>
        <source>Protects you from malware and phishing</source>
        <translation>Protects you from malware and phishing</translation>
    </message>
    <message>
        <source>Queries will appear when protection is active</source>
        <translation>Queries will appear when protection is active</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Quit Disabled (Always-On Mode)</source>
        <translation>Quit Disabled (Always-On Mode)</translation>
    </message>
    <message>
        <source>Quit Ferrow</source>
        <translation>Quit Ferrow</translation>
    </message>
    <message>
        <source>Quit Ferrow?</source>
        <translation>Quit Ferrow?</translation>
    </message>
    <message>
        <source>Quit Locked (Parental Controls)</source>
        <translation>Quit Locked (Parental Controls)</translation>
    </message>
    <message>
        <source>Quit Protection</source>
        <translation>Quit Protection</translation>
    </message>
    <message>
        <source>Quitting switches protection back on: a trusted Wi-Fi network pauses it only while Ferrow runs.</source>
        <translation>Quitting switches protection back on: a trusted Wi-Fi network pauses it only while Ferrow runs.</translation>
    </message>
    <message>
        <source>Re-enter new PIN</source>
        <translation>Re-enter new PIN</translation>
    </message>
    <message>
        <source>Re-enter PIN</source>
        <translation>Re-enter PIN</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>Ready to install</source>
        <translation>Ready to install</translation>
    </message>
    <message>
        <source>Ready to verify</source>
        <translation>Ready to verify</translation>
    </message>
    <message>
        <source>Receive emails about new features and improvements</source>
        <translation>Receive emails about new features and improvements</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>Recommended</source>
        <translation>Recommended</translation>
    </message>
    <message>
        <source>Recommended option</source>
        <translation>Recommended option</translation>
    </message>
    <message>
        <source>Reconnecting to Your Account</source>
        <translation>Reconnecting to Your Account</translation>
    </message>
    <message>
        <source>Refresh blocklist now</source>
        <translation>Refresh blocklist now</translation>
    </message>
    <message>
        <source>Refresh status</source>
        <translation>Refresh status</translation>
    </message>
    <message>
        <source>Refresh Token</source>
        <translation>Refresh Token</translation>
    </message>
    <message>
        <source>Refreshed successfully</source>
        <translation>Refreshed successfully</translation>
    </message>
    <message>
        <source>Refreshed — expires %1</source>
        <translation>Refreshed — expires %1</translation>
    </message>
    <message>
        <source>refreshToken, pendingRefreshToken from the keyring</source>
        <translation>refreshToken, pendingRefreshToken from the keyring</translation>
    </message>
    <message>
        <source>Registered Passkeys</source>
        <translation>Registered Passkeys</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>Remind Me Later</translation>
    </message>
    <message>
        <source>Remove Device</source>
        <translation>Remove Device</translation>
    </message>
    <message>
        <source>Remove Device?</source>
        <translation>Remove Device?</translation>
    </message>
    <message>
        <source>Remove Domain</source>
        <translation>Remove Domain</translation>
    </message>
    <message>
        <source>Remove Network</source>
        <translation>Remove Network</translation>
    </message>
    <message>
        <source>Remove This Device?</source>
        <translation>Remove This Device?</translation>
    </message>
    <message>
        <source>Removing...</source>
        <translation>Removing...</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Rename Device</source>
        <translation>Rename Device</translation>
    </message>
    <message>
        <source>Rename Passkey</source>
        <translation>Rename Passkey</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>Repair</translation>
    </message>
    <message>
        <source>Repair protection</source>
        <translation>Repair protection</translation>
    </message>
    <message>
        <source>Repair Setup</source>
        <translation>Repair Setup</translation>
    </message>
    <message>
        <source>Request password reset email</source>
        <translation>Request password reset email</translation>
    </message>
    <message>
        <source>Requirements</source>
        <translation>Requirements</translation>
    </message>
    <message>
        <source>Resend in %llds</source>
        <translation>Resend in %llds</translation>
    </message>
    <message>
        <source>Resend Verification Email</source>
        <translation>Resend Verification Email</translation>
    </message>
    <message>
        <source>Reset &amp; Go to Home</source>
        <translation>Reset &amp; Go to Home</translation>
    </message>
    <message>
        <source>Reset Passkey Promotion</source>
        <translation>Reset Passkey Promotion</translation>
    </message>
    <message>
        <source>Reset Password</source>
        <translation>Reset Password</translation>
    </message>
    <message>
        <source>Reset the onboarding tour and contextual tips to replay the full first-time user experience.</source>
        <translation>Reset the onboarding tour and contextual tips to replay the full first-time user experience.</translation>
    </message>
    <message>
        <source>Reset the passkey setup promotion state to re-show the post-registration prompt and signed-in nag banner.</source>
        <translation>Reset the passkey setup promotion state to re-show the post-registration prompt and signed-in nag banner.</translation>
    </message>
    <message>
        <source>Reset Token</source>
        <translation>Reset Token</translation>
    </message>
    <message>
        <source>Resetting...</source>
        <translation>Resetting...</translation>
    </message>
    <message>
        <source>Resource not found.</source>
        <translation>Resource not found.</translation>
    </message>
    <message>
        <source>Restoring session</source>
        <translation>Restoring session</translation>
    </message>
    <message>
        <source>Restricted</source>
        <translation>Restricted</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Resume live updates</source>
        <translation>Resume live updates</translation>
    </message>
    <message>
        <source>Resume Protection</source>
        <translation>Resume Protection</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Retry Now</source>
        <translation>Retry Now</translation>
    </message>
    <message>
        <source>Roku Tracking</source>
        <translation>Roku Tracking</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>Samsung Tracking</source>
        <translation>Samsung Tracking</translation>
    </message>
    <message>
        <source>Save Changes</source>
        <translation>Save Changes</translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation>Saving...</translation>
    </message>
    <message>
        <source>Scanning for nearby Wi-Fi networks…</source>
        <translation>Scanning for nearby Wi-Fi networks…</translation>
    </message>
    <message>
        <source>Search domains...</source>
        <translation>Search domains...</translation>
    </message>
    <message>
        <source>Searching the query log…</source>
        <translation>Searching the query log…</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Searching…</translation>
    </message>
    <message>
        <source>Secondary</source>
        <translation>Secondary</translation>
    </message>
    <message>
        <source>Secondary text</source>
        <translation>Secondary text</translation>
    </message>
    <message>
        <source>Secure your account</source>
        <translation>Secure your account</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Security</translation>
    </message>
    <message>
        <source>Security Threats</source>
        <translation>Security Threats</translation>
    </message>
    <message>
        <source>See how many threats Ferrow has blocked today. Click for detailed statistics.</source>
        <translation>See how many threats Ferrow has blocked today. Click for detailed statistics.</translation>
    </message>
    <message>
        <source>Select a data region</source>
        <translation>Select a data region</translation>
    </message>
    <message>
        <source>Select a region...</source>
        <translation>Select a region...</translation>
    </message>
    <message>
        <source>Send Reset Link</source>
        <translation>Send Reset Link</translation>
    </message>
    <message>
        <source>Sending...</source>
        <translation>Sending...</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>Server temporarily unavailable</source>
        <translation>Server temporarily unavailable</translation>
    </message>
    <message>
        <source>Session expired. Please sign in again.</source>
        <translation>Session expired. Please sign in again.</translation>
    </message>
    <message>
        <source>Session refresh pending</source>
        <translation>Session refresh pending</translation>
    </message>
    <message>
        <source>Session restore pending</source>
        <translation>Session restore pending</translation>
    </message>
    <message>
        <source>Session State</source>
        <translation>Session State</translation>
    </message>
    <message>
        <source>Set Up</source>
        <translation>Set Up</translation>
    </message>
    <message>
        <source>Set Up Passkey</source>
        <translation>Set Up Passkey</translation>
    </message>
    <message>
        <source>Set Up PIN</source>
        <translation>Set Up PIN</translation>
    </message>
    <message>
        <source>Set up protection</source>
        <translation>Set up protection</translation>
    </message>
    <message>
        <source>Set Up Protection…</source>
        <translation>Set Up Protection…</translation>
    </message>
    <message>
        <source>Setting Up...</source>
        <translation>Setting Up...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Settings are locked. Click to unlock with your PIN.</source>
        <translation>Settings are locked. Click to unlock with your PIN.</translation>
    </message>
    <message>
        <source>Settings are locked. Unlock parental controls to make changes.</source>
        <translation>Settings are locked. Unlock parental controls to make changes.</translation>
    </message>
    <message>
        <source>Settings are protected with a PIN</source>
        <translation>Settings are protected with a PIN</translation>
    </message>
    <message>
        <source>Settings Locked</source>
        <translation>Settings Locked</translation>
    </message>
    <message>
        <source>Settings locked</source>
        <translation>Settings locked</translation>
    </message>
    <message>
        <source>Settings PIN</source>
        <translation>Settings PIN</translation>
    </message>
    <message>
        <source>Settings Unlocked</source>
        <translation>Settings Unlocked</translation>
    </message>
    <message>
        <source>Settings unlocked</source>
        <translation>Settings unlocked</translation>
    </message>
    <message>
        <source>Show addresses (%1)</source>
        <translation>Show addresses (%1)</translation>
    </message>
    <message>
        <source>Show All Queries</source>
        <translation>Show All Queries</translation>
    </message>
    <message>
        <source>Show Categories and Logs in the sidebar</source>
        <translation>Show Categories and Logs in the sidebar</translation>
    </message>
    <message>
        <source>Showing %d of %d entries</source>
        <translation>Showing %d of %d entries</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Sign In</translation>
    </message>
    <message>
        <source>Sign in faster with a passkey</source>
        <translation>Sign in faster with a passkey</translation>
    </message>
    <message>
        <source>Sign in securely with a passkey. Passkeys are kept in this computer's keyring.</source>
        <translation>Sign in securely with a passkey. Passkeys are kept in this computer's keyring.</translation>
    </message>
    <message>
        <source>Sign In to Ferrow</source>
        <translation>Sign In to Ferrow</translation>
    </message>
    <message>
        <source>Sign in to your account</source>
        <translation>Sign in to your account</translation>
    </message>
    <message>
        <source>Sign in with a passkey on this computer</source>
        <translation>Sign in with a passkey on this computer</translation>
    </message>
    <message>
        <source>Sign In with Email</source>
        <translation>Sign In with Email</translation>
    </message>
    <message>
        <source>Sign in with one confirmation</source>
        <translation>Sign in with one confirmation</translation>
    </message>
    <message>
        <source>Sign In with Passkey</source>
        <translation>Sign In with Passkey</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>Sign Out</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Signed in as %1</translation>
    </message>
    <message>
        <source>Signing In...</source>
        <translation>Signing In...</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>Skip for now</source>
        <translation>Skip for now</translation>
    </message>
    <message>
        <source>Snapchat</source>
        <translation>Snapchat</translation>
    </message>
    <message>
        <source>Social Media</source>
        <translation>Social Media</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>Software Update</translation>
    </message>
    <message>
        <source>Some components need attention. Repair Setup</source>
        <translation>Some components need attention. Repair Setup</translation>
    </message>
    <message>
        <source>Something went wrong. Please try again.</source>
        <translation>Something went wrong. Please try again.</translation>
    </message>
    <message>
        <source>Standard blocking - good balance of protection</source>
        <translation>Standard blocking - good balance of protection</translation>
    </message>
    <message>
        <source>Standard Categories</source>
        <translation>Standard Categories</translation>
    </message>
    <message>
        <source>Standard threat protection - balanced coverage</source>
        <translation>Standard threat protection - balanced coverage</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Standby</translation>
    </message>
    <message>
        <source>Start Ferrow automatically when you log in</source>
        <translation>Start Ferrow automatically when you log in</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Starting</translation>
    </message>
    <message>
        <source>Startup</source>
        <translation>Startup</translation>
    </message>
    <message>
        <source>State</source>
        <translation>State</translation>
    </message>
    <message>
        <source>States</source>
        <translation>States</translation>
    </message>
    <message>
        <source>Statistics Need Group Membership</source>
        <translation>Statistics Need Group Membership</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Step %d of %d</source>
        <translation>Step %d of %d</translation>
    </message>
    <message>
        <source>Step 2 of 3</source>
        <translation>Step 2 of 3</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Stopping</translation>
    </message>
    <message>
        <source>Strong</source>
        <translation>Strong</translation>
    </message>
    <message>
        <source>Stronger Protection</source>
        <translation>Stronger Protection</translation>
    </message>
    <message>
        <source>Suspicious Domains</source>
        <translation>Suspicious Domains</translation>
    </message>
    <message>
        <source>System Default</source>
        <translation>System Default</translation>
    </message>
    <message>
        <source>System Services</source>
        <translation>System Services</translation>
    </message>
    <message>
        <source>System-wide logging verbosity</source>
        <translation>System-wide logging verbosity</translation>
    </message>
    <message>
        <source>Terms of Service</source>
        <translation>Terms of Service</translation>
    </message>
    <message>
        <source>Tertiary text</source>
        <translation>Tertiary text</translation>
    </message>
    <message>
        <source>The administrator's approval was not given.</source>
        <translation>The administrator's approval was not given.</translation>
    </message>
    <message>
        <source>The blocklist could not be saved.</source>
        <translation>The blocklist could not be saved.</translation>
    </message>
    <message>
        <source>The blocklist download failed. Ferrow keeps retrying.</source>
        <translation>The blocklist download failed. Ferrow keeps retrying.</translation>
    </message>
    <message>
        <source>The blocklist manager went away</source>
        <translation>The blocklist manager went away</translation>
    </message>
    <message>
        <source>The compiled DNS blocklist distributed with this application is licensed under GPL-3.0. Its corresponding source code, the v4tool compiler, is available at ferrow.app/source/v4tool.</source>
        <translation>The compiled DNS blocklist distributed with this application is licensed under GPL-3.0. Its corresponding source code, the v4tool compiler, is available at ferrow.app/source/v4tool.</translation>
    </message>
    <message>
        <source>The content filter could not be enabled</source>
        <translation>The content filter could not be enabled</translation>
    </message>
    <message>
        <source>The Content Filter Extension could not be enabled</source>
        <translation>The Content Filter Extension could not be enabled</translation>
    </message>
    <message>
        <source>The daemon cannot be reached</source>
        <translation>The daemon cannot be reached</translation>
    </message>
    <message>
        <source>The disk is full.</source>
        <translation>The disk is full.</translation>
    </message>
    <message>
        <source>The disk is read-only.</source>
        <translation>The disk is read-only.</translation>
    </message>
    <message>
        <source>The DNS proxy did not start.</source>
        <translation>The DNS proxy did not start.</translation>
    </message>
    <message>
        <source>The DNS Proxy Extension could not be enabled</source>
        <translation>The DNS Proxy Extension could not be enabled</translation>
    </message>
    <message>
        <source>The DNS Proxy Extension intercepts and filters DNS requests to block ads and trackers.</source>
        <translation>The DNS Proxy Extension intercepts and filters DNS requests to block ads and trackers.</translation>
    </message>
    <message>
        <source>The DNS proxy is not answering</source>
        <translation>The DNS proxy is not answering</translation>
    </message>
    <message>
        <source>The DNS proxy is not answering. Repair it in Settings.</source>
        <translation>The DNS proxy is not answering. Repair it in Settings.</translation>
    </message>
    <message>
        <source>The DNS proxy is not installed</source>
        <translation>The DNS proxy is not installed</translation>
    </message>
    <message>
        <source>The DNS proxy is not installed. Repair it in Settings.</source>
        <translation>The DNS proxy is not installed. Repair it in Settings.</translation>
    </message>
    <message>
        <source>The DNS proxy is not running</source>
        <translation>The DNS proxy is not running</translation>
    </message>
    <message>
        <source>The DNS proxy is not running. Repair it in Settings.</source>
        <translation>The DNS proxy is not running. Repair it in Settings.</translation>
    </message>
    <message>
        <source>The DNS proxy is starting.</source>
        <translation>The DNS proxy is starting.</translation>
    </message>
    <message>
        <source>The DNS proxy waits for an administrator's approval.</source>
        <translation>The DNS proxy waits for an administrator's approval.</translation>
    </message>
    <message>
        <source>The domain name is longer than 253 characters</source>
        <translation>The domain name is longer than 253 characters</translation>
    </message>
    <message>
        <source>The download server answered with an error.</source>
        <translation>The download server answered with an error.</translation>
    </message>
    <message>
        <source>The download server could not be reached.</source>
        <translation>The download server could not be reached.</translation>
    </message>
    <message>
        <source>The downloaded blocklist was damaged.</source>
        <translation>The downloaded blocklist was damaged.</translation>
    </message>
    <message>
        <source>The extension approval timed out. Please try again and click "Authenticate" instead of "Cancel".</source>
        <translation>The extension approval timed out. Please try again and click "Authenticate" instead of "Cancel".</translation>
    </message>
    <message>
        <source>The extension could not be enabled. Please try again and click "Authenticate" instead of "Cancel".</source>
        <translation>The extension could not be enabled. Please try again and click "Authenticate" instead of "Cancel".</translation>
    </message>
    <message>
        <source>The file could not be removed.</source>
        <translation>The file could not be removed.</translation>
    </message>
    <message>
        <source>The file could not be written.</source>
        <translation>The file could not be written.</translation>
    </message>
    <message>
        <source>The folder could not be created.</source>
        <translation>The folder could not be created.</translation>
    </message>
    <message>
        <source>The keyring did not store it, so you will be signed out when Ferrow quits.</source>
        <translation>The keyring did not store it, so you will be signed out when Ferrow quits.</translation>
    </message>
    <message>
        <source>The keyring that holds your sign-in is locked. Unlock it to reach your account.</source>
        <translation>The keyring that holds your sign-in is locked. Unlock it to reach your account.</translation>
    </message>
    <message>
        <source>The server returned an invalid passkey challenge.</source>
        <translation>The server returned an invalid passkey challenge.</translation>
    </message>
    <message>
        <source>The state of the DNS proxy could not be read. Repair it in Settings.</source>
        <translation>The state of the DNS proxy could not be read. Repair it in Settings.</translation>
    </message>
    <message>
        <source>The symbol font of the application's screens, from the Debian package fonts-material-design-icons-iconfont.</source>
        <translation>The symbol font of the application's screens, from the Debian package fonts-material-design-icons-iconfont.</translation>
    </message>
    <message>
        <source>The user's service manager did not answer.</source>
        <translation>The user's service manager did not answer.</translation>
    </message>
    <message>
        <source>The user's service manager refused the change.</source>
        <translation>The user's service manager refused the change.</translation>
    </message>
    <message>
        <source>The whole preferences.json file (nuclear option)</source>
        <translation>The whole preferences.json file (nuclear option)</translation>
    </message>
    <message>
        <source>These names are on the blocklist because they carry tracking. They also carry features you may want. Turning one on allows it at every ad and tracker level. A category you block, such as Social Media, still blocks it.</source>
        <translation>These names are on the blocklist because they carry tracking. They also carry features you may want. Turning one on allows it at every ad and tracker level. A category you block, such as Social Media, still blocks it.</translation>
    </message>
    <message>
        <source>This computer</source>
        <translation>This computer</translation>
    </message>
    <message>
        <source>This computer is no longer on the access point shown. Check the one it is on and confirm again.</source>
        <translation>This computer is no longer on the access point shown. Check the one it is on and confirm again.</translation>
    </message>
    <message>
        <source>This computer is on access point %1, not confirmed. A hotspot can carry the same name: confirm only your network's own.</source>
        <translation>This computer is on access point %1, not confirmed. A hotspot can carry the same name: confirm only your network's own.</translation>
    </message>
    <message>
        <source>This desktop runs no notification server: Ferrow's notifications are not shown.</source>
        <translation>This desktop runs no notification server: Ferrow's notifications are not shown.</translation>
    </message>
    <message>
        <source>This Device</source>
        <translation>This Device</translation>
    </message>
    <message>
        <source>This helps you identify devices in your account</source>
        <translation>This helps you identify devices in your account</translation>
    </message>
    <message>
        <source>This helps you identify passkeys in your account</source>
        <translation>This helps you identify passkeys in your account</translation>
    </message>
    <message>
        <source>This level blocks tracking aggressively, which also breaks features like Instagram and Facebook comments. A short list of those addresses is allowed so they keep working. Review it under Settings › Exceptions.</source>
        <translation>This level blocks tracking aggressively, which also breaks features like Instagram and Facebook comments. A short list of those addresses is allowed so they keep working. Review it under Settings › Exceptions.</translation>
    </message>
    <message>
        <source>This link has expired. Please request a new one.</source>
        <translation>This link has expired. Please request a new one.</translation>
    </message>
    <message>
        <source>This network is already trusted</source>
        <translation>This network is already trusted</translation>
    </message>
    <message>
        <source>This PIN will be required to change filtering settings. Make sure to remember it!</source>
        <translation>This PIN will be required to change filtering settings. Make sure to remember it!</translation>
    </message>
    <message>
        <source>This step could not be completed</source>
        <translation>This step could not be completed</translation>
    </message>
    <message>
        <source>This will clear: %1</source>
        <translation>This will clear: %1</translation>
    </message>
    <message>
        <source>This will disable DNS filtering and remove the DNS proxy and content filter services.</source>
        <translation>This will disable DNS filtering and remove the DNS proxy and content filter services.</translation>
    </message>
    <message>
        <source>This will schedule your account for deletion. After 30 days, all account data will be permanently removed. This action cannot be undone.</source>
        <translation>This will schedule your account for deletion. After 30 days, all account data will be permanently removed. This action cannot be undone.</translation>
    </message>
    <message>
        <source>This window stays open until Ferrow's set-up is complete. To quit Ferrow, choose "Quit Ferrow" in the menu of its tray icon.</source>
        <translation>This window stays open until Ferrow's set-up is complete. To quit Ferrow, choose "Quit Ferrow" in the menu of its tray icon.</translation>
    </message>
    <message>
        <source>This window stays open until Ferrow's set-up is complete. Without a tray icon, closing it asks whether to quit Ferrow.</source>
        <translation>This window stays open until Ferrow's set-up is complete. Without a tray icon, closing it asks whether to quit Ferrow.</translation>
    </message>
    <message>
        <source>This window will close automatically...</source>
        <translation>This window will close automatically...</translation>
    </message>
    <message>
        <source>Threat Intelligence</source>
        <translation>Threat Intelligence</translation>
    </message>
    <message>
        <source>Threats &amp; Malware</source>
        <translation>Threats &amp; Malware</translation>
    </message>
    <message>
        <source>TI (Medium)</source>
        <translation>TI (Medium)</translation>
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
        <translation>TikTok Extended</translation>
    </message>
    <message>
        <source>times</source>
        <translation>times</translation>
    </message>
    <message>
        <source>To confirm: until it is confirmed on this network, it is not trusted while parental controls are locked.</source>
        <translation>To confirm: until it is confirmed on this network, it is not trusted while parental controls are locked.</translation>
    </message>
    <message>
        <source>To keep apps from being removed, give the child an account without administrator rights.</source>
        <translation>To keep apps from being removed, give the child an account without administrator rights.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>Toggle DNS filtering on or off. When active, Ferrow blocks threats at the network level.</source>
        <translation>Toggle DNS filtering on or off. When active, Ferrow blocks threats at the network level.</translation>
    </message>
    <message>
        <source>Toggle to receive product update emails</source>
        <translation>Toggle to receive product update emails</translation>
    </message>
    <message>
        <source>Toggles DNS filtering protection on or off</source>
        <translation>Toggles DNS filtering protection on or off</translation>
    </message>
    <message>
        <source>Token Refresh</source>
        <translation>Token Refresh</translation>
    </message>
    <message>
        <source>tomorrow</source>
        <translation>tomorrow</translation>
    </message>
    <message>
        <source>Too many attempts. Please request a new code.</source>
        <translation>Too many attempts. Please request a new code.</translation>
    </message>
    <message>
        <source>Too many incorrect PIN attempts. Try again in %d seconds.</source>
        <translation>Too many incorrect PIN attempts. Try again in %d seconds.</translation>
    </message>
    <message>
        <source>Too many sign-in attempts. Your account is temporarily locked.</source>
        <translation>Too many sign-in attempts. Your account is temporarily locked.</translation>
    </message>
    <message>
        <source>Top Blocked Domains</source>
        <translation>Top Blocked Domains</translation>
    </message>
    <message>
        <source>Total Today</source>
        <translation>Total Today</translation>
    </message>
    <message>
        <source>Track Blocked Threats</source>
        <translation>Track Blocked Threats</translation>
    </message>
    <message>
        <source>Tray Icon</source>
        <translation>Tray Icon</translation>
    </message>
    <message>
        <source>Trust</source>
        <translation>Trust</translation>
    </message>
    <message>
        <source>Trusted</source>
        <translation>Trusted</translation>
    </message>
    <message>
        <source>Trusted Network</source>
        <translation>Trusted Network</translation>
    </message>
    <message>
        <source>Trusted Networks</source>
        <translation>Trusted Networks</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Try Again</translation>
    </message>
    <message>
        <source>Try again in</source>
        <translation>Try again in</translation>
    </message>
    <message>
        <source>Twitter / X</source>
        <translation>Twitter / X</translation>
    </message>
    <message>
        <source>Ultimate</source>
        <translation>Ultimate</translation>
    </message>
    <message>
        <source>Ultimate Protection</source>
        <translation>Ultimate Protection</translation>
    </message>
    <message>
        <source>Unable to reach server</source>
        <translation>Unable to reach server</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>Unavailable</translation>
    </message>
    <message>
        <source>Unfiltered</source>
        <translation>Unfiltered</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Uninstall</translation>
    </message>
    <message>
        <source>Uninstall Failed</source>
        <translation>Uninstall Failed</translation>
    </message>
    <message>
        <source>Uninstall Ferrow...</source>
        <translation>Uninstall Ferrow...</translation>
    </message>
    <message>
        <source>Uninstall Ferrow?</source>
        <translation>Uninstall Ferrow?</translation>
    </message>
    <message>
        <source>Uninstall is already in progress</source>
        <translation>Uninstall is already in progress</translation>
    </message>
    <message>
        <source>Uninstall is not available while Parental Controls are locked</source>
        <translation>Uninstall is not available while Parental Controls are locked</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>United States</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>Unknown (initializing)</source>
        <translation>Unknown (initialising)</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Unlock</translation>
    </message>
    <message>
        <source>Unlock Keyring</source>
        <translation>Unlock Keyring</translation>
    </message>
    <message>
        <source>Unlock parental controls to change</source>
        <translation>Unlock parental controls to change</translation>
    </message>
    <message>
        <source>Unlock Settings</source>
        <translation>Unlock Settings</translation>
    </message>
    <message>
        <source>Unlock the settings with your PIN, then click Enable to resume protection</source>
        <translation>Unlock the settings with your PIN, then click Enable to resume protection</translation>
    </message>
    <message>
        <source>Unlocked</source>
        <translation>Unlocked</translation>
    </message>
    <message>
        <source>Unsafe Search</source>
        <translation>Unsafe Search</translation>
    </message>
    <message>
        <source>Until you open Ferrow again, it shows no notifications, and trusted Wi-Fi networks do not pause filtering.</source>
        <translation>Until you open Ferrow again, it shows no notifications, and trusted Wi-Fi networks do not pause filtering.</translation>
    </message>
    <message>
        <source>Until you open Ferrow again, it shows no tray icon or notifications, and trusted Wi-Fi networks do not pause filtering.</source>
        <translation>Until you open Ferrow again, it shows no tray icon or notifications, and trusted Wi-Fi networks do not pause filtering.</translation>
    </message>
    <message>
        <source>Unverified</source>
        <translation>Unverified</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Up to date</translation>
    </message>
    <message>
        <source>Update available, version %1, ready to install</source>
        <translation>Update available, version %1, ready to install</translation>
    </message>
    <message>
        <source>Update Available: v%1</source>
        <translation>Update Available: v%1</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>Update failed</translation>
    </message>
    <message>
        <source>Updated %@</source>
        <translation>Updated %@</translation>
    </message>
    <message>
        <source>Updated %@ ago</source>
        <translation>Updated %@ ago</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Updates</translation>
    </message>
    <message>
        <source>Updating blocklist… %d%%</source>
        <translation>Updating blocklist… %d%%</translation>
    </message>
    <message>
        <source>URL Shorteners</source>
        <translation>URL Shorteners</translation>
    </message>
    <message>
        <source>Use a standard user account</source>
        <translation>Use a standard user account</translation>
    </message>
    <message>
        <source>Use default rules</source>
        <translation>Use default rules</translation>
    </message>
    <message>
        <source>Used by other sites to sign you in, and by Meta to track you across them.</source>
        <translation>Used by other sites to sign you in, and by Meta to track you across them.</translation>
    </message>
    <message>
        <source>Uses a passkey stored on this computer</source>
        <translation>Uses a passkey stored on this computer</translation>
    </message>
    <message>
        <source>Uses your global protection settings</source>
        <translation>Uses your global protection settings</translation>
    </message>
    <message>
        <source>Using cached data - reconnecting in background</source>
        <translation>Using cached data - reconnecting in background</translation>
    </message>
    <message>
        <source>V3 (fallback)</source>
        <translation>V3 (fallback)</translation>
    </message>
    <message>
        <source>V3 (legacy)</source>
        <translation>V3 (legacy)</translation>
    </message>
    <message>
        <source>V4 (default)</source>
        <translation>V4 (default)</translation>
    </message>
    <message>
        <source>V4 build</source>
        <translation>V4 build</translation>
    </message>
    <message>
        <source>V4 only</source>
        <translation>V4 only</translation>
    </message>
    <message>
        <source>V4 published</source>
        <translation>V4 published</translation>
    </message>
    <message>
        <source>Valid email address</source>
        <translation>Valid email address</translation>
    </message>
    <message>
        <source>Verbose</source>
        <translation>Verbose</translation>
    </message>
    <message>
        <source>Verification email sent!</source>
        <translation>Verification email sent!</translation>
    </message>
    <message>
        <source>Verified</source>
        <translation>Verified</translation>
    </message>
    <message>
        <source>verified</source>
        <translation>verified</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>Verify</translation>
    </message>
    <message>
        <source>Verify Email</source>
        <translation>Verify Email</translation>
    </message>
    <message>
        <source>Verify your email to access all features</source>
        <translation>Verify your email to access all features</translation>
    </message>
    <message>
        <source>Verifying...</source>
        <translation>Verifying...</translation>
    </message>
    <message>
        <source>Version %1 is ready to install.</source>
        <translation>Version %1 is ready to install.</translation>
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
        <translation>View and manage protected devices</translation>
    </message>
    <message>
        <source>View detailed blocking analytics, including per-category breakdowns.</source>
        <translation>View detailed blocking analytics, including per-category breakdowns.</translation>
    </message>
    <message>
        <source>View details</source>
        <translation>View details</translation>
    </message>
    <message>
        <source>Waiting for changes...</source>
        <translation>Waiting for changes...</translation>
    </message>
    <message>
        <source>Waiting for internet</source>
        <translation>Waiting for internet</translation>
    </message>
    <message>
        <source>Waiting for internet to download the blocklist.</source>
        <translation>Waiting for internet to download the blocklist.</translation>
    </message>
    <message>
        <source>Waiting for keyring access</source>
        <translation>Waiting for keyring access</translation>
    </message>
    <message>
        <source>Waiting for Network…</source>
        <translation>Waiting for Network…</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Warnings and errors only.</source>
        <translation>Warnings and errors only.</translation>
    </message>
    <message>
        <source>We couldn't verify this request. Please try again — if it keeps happening, contact support.</source>
        <translation>We couldn't verify this request. Please try again — if it keeps happening, contact support.</translation>
    </message>
    <message>
        <source>We'll only send occasional updates. You can change this anytime in Settings.</source>
        <translation>We'll only send occasional updates. You can change this anytime in Settings.</translation>
    </message>
    <message>
        <source>We're restoring your session. This may take a moment if the network is unavailable.</source>
        <translation>We're restoring your session. This may take a moment if the network is unavailable.</translation>
    </message>
    <message>
        <source>We've sent a password reset link to %@. Follow the instructions to reset your password.</source>
        <translation>We've sent a password reset link to %@. Follow the instructions to reset your password.</translation>
    </message>
    <message>
        <source>We've sent a verification code to</source>
        <translation>We've sent a verification code to</translation>
    </message>
    <message>
        <source>Weak</source>
        <translation>Weak</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>Websites visited</source>
        <translation>Websites visited</translation>
    </message>
    <message>
        <source>WebSocket is not connected</source>
        <translation>WebSocket is not connected</translation>
    </message>
    <message>
        <source>Welcome back to Ferrow</source>
        <translation>Welcome back to Ferrow</translation>
    </message>
    <message>
        <source>Welcome Back!</source>
        <translation>Welcome Back!</translation>
    </message>
    <message>
        <source>Welcome to Ferrow. Check your email to verify your account.</source>
        <translation>Welcome to Ferrow. Check your email to verify your account.</translation>
    </message>
    <message>
        <source>What it does:</source>
        <translation>What it does:</translation>
    </message>
    <message>
        <source>What Was Blocked</source>
        <translation>What Was Blocked</translation>
    </message>
    <message>
        <source>What would you like to keep?</source>
        <translation>What would you like to keep?</translation>
    </message>
    <message>
        <source>WhatsApp's API endpoint, which also reports usage to Meta.</source>
        <translation>WhatsApp's API endpoint, which also reports usage to Meta.</translation>
    </message>
    <message>
        <source>When connected to a trusted network, Ferrow pauses DNS filtering and content blocking.</source>
        <translation>When connected to a trusted network, Ferrow pauses DNS filtering and content blocking.</translation>
    </message>
    <message>
        <source>While parental controls are locked, a trusted network counts only on the access points confirmed with the PIN.</source>
        <translation>While parental controls are locked, a trusted network counts only on the access points confirmed with the PIN.</translation>
    </message>
    <message>
        <source>Whitelist</source>
        <translation>Whitelist</translation>
    </message>
    <message>
        <source>Wi-Fi BSSID</source>
        <translation>Wi-Fi BSSID</translation>
    </message>
    <message>
        <source>Wi-Fi network detection is disabled. To use trusted networks, enable location access for Ferrow in System Settings.</source>
        <translation>Wi-Fi network detection is disabled. To use trusted networks, enable location access for Ferrow in System Settings.</translation>
    </message>
    <message>
        <source>Wi-Fi SSID</source>
        <translation>Wi-Fi SSID</translation>
    </message>
    <message>
        <source>Xiaomi Tracking</source>
        <translation>Xiaomi Tracking</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Yes (%1)</source>
        <translation>Yes (%1)</translation>
    </message>
    <message>
        <source>Yes (802.1X)</source>
        <translation>Yes (802.1X)</translation>
    </message>
    <message>
        <source>Yes (trusted network)</source>
        <translation>Yes (trusted network)</translation>
    </message>
    <message>
        <source>yesterday</source>
        <translation>yesterday</translation>
    </message>
    <message>
        <source>You appear to be offline. Please check your connection.</source>
        <translation>You appear to be offline. Please check your connection.</translation>
    </message>
    <message>
        <source>You are protected</source>
        <translation>You are protected</translation>
    </message>
    <message>
        <source>You can modify protected settings</source>
        <translation>You can modify protected settings</translation>
    </message>
    <message>
        <source>You have successfully signed in to your account.</source>
        <translation>You have successfully signed in to your account.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve content filtering. Click "Authenticate" when prompted.</source>
        <translation>You may be asked for your password to approve content filtering. Click "Authenticate" when prompted.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve DNS filtering. Click "Authenticate" when prompted.</source>
        <translation>You may be asked for your password to approve DNS filtering. Click "Authenticate" when prompted.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve this extension. Click "Authenticate" when prompted.</source>
        <translation>You may be asked for your password to approve this extension. Click "Authenticate" when prompted.</translation>
    </message>
    <message>
        <source>You will be signed out.</source>
        <translation>You will be signed out.</translation>
    </message>
    <message>
        <source>You're All Set!</source>
        <translation>You're All Set!</translation>
    </message>
    <message>
        <source>You're Protected!</source>
        <translation>You're Protected!</translation>
    </message>
    <message>
        <source>Your account waits until the keyring is unlocked — protection does not depend on it.</source>
        <translation>Your account waits until the keyring is unlocked — protection does not depend on it.</translation>
    </message>
    <message>
        <source>Your data will be stored in the selected region for privacy compliance.</source>
        <translation>Your data will be stored in the selected region for privacy compliance.</translation>
    </message>
    <message>
        <source>Your Devices</source>
        <translation>Your Devices</translation>
    </message>
    <message>
        <source>Your email has been verified successfully. You now have full access to all features.</source>
        <translation>Your email has been verified successfully. You now have full access to all features.</translation>
    </message>
    <message>
        <source>Your email verification waits on the Account page.</source>
        <translation>Your email verification waits on the Account page.</translation>
    </message>
    <message>
        <source>Your passkey has been set up successfully.</source>
        <translation>Your passkey has been set up successfully.</translation>
    </message>
    <message>
        <source>Your password has been reset successfully. You can now sign in with your new password.</source>
        <translation>Your password has been reset successfully. You can now sign in with your new password.</translation>
    </message>
    <message>
        <source>Your protection is still active</source>
        <translation>Your protection is still active</translation>
    </message>
    <message>
        <source>Your session has expired. Please sign in again.</source>
        <translation>Your session has expired. Please sign in again.</translation>
    </message>
    <message>
        <source>Your sign-in will not be kept</source>
        <translation>Your sign-in will not be kept</translation>
    </message>
    <message>
        <source>~30K domains</source>
        <translation>~30K domains</translation>
    </message>
</context>
</TS>

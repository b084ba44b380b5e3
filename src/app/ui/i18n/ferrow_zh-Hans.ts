<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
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
        <translation>%1 天前</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>%1 天前</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>%1 条</translation>
    </message>
    <message>
        <source>%1 found in %2 logged queries</source>
        <translation>在 %2 条已记录的查询中找到 %1 条</translation>
    </message>
    <message>
        <source>%1 hr. ago</source>
        <translation>%1 小时前</translation>
    </message>
    <message>
        <source>%1 min. ago</source>
        <translation>%1 分钟前</translation>
    </message>
    <message>
        <source>%1 mo. ago</source>
        <translation>%1 个月前</translation>
    </message>
    <message>
        <source>%1 networks configured</source>
        <translation>已配置 %1 个网络</translation>
    </message>
    <message>
        <source>%1 protections active</source>
        <translation>%1 项防护已启用</translation>
    </message>
    <message>
        <source>%1 sec. ago</source>
        <translation>%1 秒前</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>已选 %1 项</translation>
    </message>
    <message>
        <source>%1 to confirm</source>
        <translation>%1 个待确认</translation>
    </message>
    <message>
        <source>%1 wk. ago</source>
        <translation>%1 周前</translation>
    </message>
    <message>
        <source>%1 yr. ago</source>
        <translation>%1 年前</translation>
    </message>
    <message>
        <source>%1, %2 domains</source>
        <translation>%1，%2 个域名</translation>
    </message>
    <message>
        <source>%1/%2 enabled</source>
        <translation>已启用 %1/%2</translation>
    </message>
    <message>
        <source>%1d ago</source>
        <translation>%1天前</translation>
    </message>
    <message>
        <source>%1h ago</source>
        <translation>%1小时前</translation>
    </message>
    <message>
        <source>%1m ago</source>
        <translation>%1分钟前</translation>
    </message>
    <message>
        <source>%1mo ago</source>
        <translation>%1个月前</translation>
    </message>
    <message>
        <source>%1s ago</source>
        <translation>%1秒前</translation>
    </message>
    <message>
        <source>%1w ago</source>
        <translation>%1周前</translation>
    </message>
    <message>
        <source>%1y ago</source>
        <translation>%1年前</translation>
    </message>
    <message>
        <source>%@ - using cached data</source>
        <translation>%@ - 正在使用缓存数据</translation>
    </message>
    <message>
        <source>%@ blocked</source>
        <translation>已拦截 %@</translation>
    </message>
    <message>
        <source>%@ is now allowed.</source>
        <translation>%@ 现已允许。</translation>
    </message>
    <message>
        <source>%@ is now blocked.</source>
        <translation>%@ 现已拦截。</translation>
    </message>
    <message>
        <source>%@ is using default rules.</source>
        <translation>%@ 正在使用默认规则。</translation>
    </message>
    <message>
        <source>%@. %@. Step %lld of %lld</source>
        <translation>%@。%@。第 %lld 步，共 %lld 步</translation>
    </message>
    <message>
        <source>%dh %dm</source>
        <translation>%d小时%d分钟</translation>
    </message>
    <message>
        <source>%dm</source>
        <translation>%d分钟</translation>
    </message>
    <message>
        <source>%lld blocked</source>
        <translation>已拦截 %lld</translation>
    </message>
    <message>
        <source>%lld connections</source>
        <translation>%lld 个连接</translation>
    </message>
    <message>
        <source>%lld days ago</source>
        <translation>%lld 天前</translation>
    </message>
    <message>
        <source>%lld h</source>
        <translation>%lld 小时</translation>
    </message>
    <message>
        <source>%lld hr. ago</source>
        <translation>%lld 小时前</translation>
    </message>
    <message>
        <source>%lld min</source>
        <translation>%lld 分钟</translation>
    </message>
    <message>
        <source>%lld min. ago</source>
        <translation>%lld 分钟前</translation>
    </message>
    <message>
        <source>%lld mo. ago</source>
        <translation>%lld 个月前</translation>
    </message>
    <message>
        <source>%lld s</source>
        <translation>%lld 秒</translation>
    </message>
    <message>
        <source>%lld sec. ago</source>
        <translation>%lld 秒前</translation>
    </message>
    <message>
        <source>%lld wk. ago</source>
        <translation>%lld 周前</translation>
    </message>
    <message>
        <source>%lld yr. ago</source>
        <translation>%lld 年前</translation>
    </message>
    <message numerus="yes">
        <source>%n domains</source>
        <translation>
            <numerusform>%n 个域名</numerusform>
        </translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 小时</translation>
    </message>
    <message>
        <source>1 network configured</source>
        <translation>已配置 1 个网络</translation>
    </message>
    <message>
        <source>10 min</source>
        <translation>10 分钟</translation>
    </message>
    <message>
        <source>28 DNS blocklist categories used for ad, tracker, and malware filtering.</source>
        <translation>28 个 DNS 拦截列表类别，用于过滤广告、跟踪器和恶意软件。</translation>
    </message>
    <message>
        <source>4-8 digit PIN</source>
        <translation>4-8 位数字 PIN</translation>
    </message>
    <message>
        <source>5 min</source>
        <translation>5 分钟</translation>
    </message>
    <message>
        <source>6 hours (default)</source>
        <translation>6 小时（默认）</translation>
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
        <translation>Ferrow 有新版本可用</translation>
    </message>
    <message>
        <source>A passkey for this computer, then your email verification, wait on the Account page.</source>
        <translation>为这台电脑设置通行密钥，然后验证邮箱：这两步正在“账户”页面等你完成。</translation>
    </message>
    <message>
        <source>A PIN is required to change protected settings</source>
        <translation>更改受保护的设置需要输入 PIN</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>About Trusted Networks</source>
        <translation>关于受信任网络</translation>
    </message>
    <message>
        <source>Abused TLDs</source>
        <translation>被滥用的 TLD</translation>
    </message>
    <message>
        <source>Accept Terms of Service and Privacy Policy</source>
        <translation>接受服务条款和隐私政策</translation>
    </message>
    <message>
        <source>Access Control State</source>
        <translation>访问控制状态</translation>
    </message>
    <message>
        <source>Access Controller</source>
        <translation>访问控制器</translation>
    </message>
    <message>
        <source>Access denied.</source>
        <translation>访问被拒绝。</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账户</translation>
    </message>
    <message>
        <source>Account Access</source>
        <translation>账户访问</translation>
    </message>
    <message>
        <source>Account Actions</source>
        <translation>账户操作</translation>
    </message>
    <message>
        <source>Account Created!</source>
        <translation>账户已创建！</translation>
    </message>
    <message>
        <source>Account loading</source>
        <translation>正在加载账户</translation>
    </message>
    <message>
        <source>Account Recovery</source>
        <translation>账户恢复</translation>
    </message>
    <message>
        <source>Account: %1, %2</source>
        <translation>账户：%1，%2</translation>
    </message>
    <message>
        <source>Acknowledgments</source>
        <translation>致谢</translation>
    </message>
    <message>
        <source>Action required</source>
        <translation>需要操作</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>已启用</translation>
    </message>
    <message>
        <source>Active (%1)</source>
        <translation>活跃（%1）</translation>
    </message>
    <message>
        <source>Activity</source>
        <translation>活动</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Add a passkey for faster sign-in</source>
        <translation>添加通行密钥，登录更快捷</translation>
    </message>
    <message>
        <source>Add a passkey to sign in quickly and securely from this computer.</source>
        <translation>添加通行密钥，即可在这台电脑上快速安全地登录。</translation>
    </message>
    <message>
        <source>Add Hidden Network</source>
        <translation>添加隐藏网络</translation>
    </message>
    <message>
        <source>Add Passkey</source>
        <translation>添加通行密钥</translation>
    </message>
    <message>
        <source>Added %1</source>
        <translation>添加于 %1</translation>
    </message>
    <message>
        <source>Adding...</source>
        <translation>正在添加…</translation>
    </message>
    <message>
        <source>Administrator authentication was cancelled.</source>
        <translation>管理员认证已取消。</translation>
    </message>
    <message>
        <source>Administrator privileges are required for this operation.</source>
        <translation>此操作需要管理员权限。</translation>
    </message>
    <message>
        <source>Ads &amp; Trackers</source>
        <translation>广告与跟踪器</translation>
    </message>
    <message>
        <source>Ads &amp; Tracking</source>
        <translation>广告与跟踪</translation>
    </message>
    <message>
        <source>Adult Content</source>
        <translation>成人内容</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Advanced ad and tracker blocking</source>
        <translation>高级广告和跟踪器拦截</translation>
    </message>
    <message>
        <source>Advanced control</source>
        <translation>高级控制</translation>
    </message>
    <message>
        <source>Aggressive ad and tracker blocking</source>
        <translation>强力广告和跟踪器拦截</translation>
    </message>
    <message>
        <source>Aggressive blocking - stronger protection</source>
        <translation>强力拦截 - 防护更强</translation>
    </message>
    <message>
        <source>AI &amp; LLM</source>
        <translation>AI 与大模型</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>All AI &amp; LLM Services</source>
        <translation>所有 AI 与大模型服务</translation>
    </message>
    <message>
        <source>All blocked</source>
        <translation>已全部拦截</translation>
    </message>
    <message>
        <source>All components are running correctly. No repairs needed.</source>
        <translation>所有组件运行正常，无需修复。</translation>
    </message>
    <message>
        <source>All connections from this app are allowed</source>
        <translation>允许此应用的所有连接</translation>
    </message>
    <message>
        <source>All connections from this app are blocked</source>
        <translation>拦截此应用的所有连接</translation>
    </message>
    <message>
        <source>All Preferences</source>
        <translation>所有偏好设置</translation>
    </message>
    <message>
        <source>All protected settings are disabled</source>
        <translation>所有受保护的设置均已停用</translation>
    </message>
    <message>
        <source>All requirements met</source>
        <translation>已满足所有要求</translation>
    </message>
    <message>
        <source>All Social Media</source>
        <translation>所有社交媒体</translation>
    </message>
    <message>
        <source>All Time</source>
        <translation>全部时间</translation>
    </message>
    <message>
        <source>Allow domain</source>
        <translation>允许域名</translation>
    </message>
    <message>
        <source>Allow features that tracker blocking breaks</source>
        <translation>允许被跟踪器拦截破坏的功能</translation>
    </message>
    <message>
        <source>Allow: never block this domain</source>
        <translation>允许：从不拦截此域名</translation>
    </message>
    <message>
        <source>ALLOWED</source>
        <translation>已允许</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>已允许</translation>
    </message>
    <message>
        <source>Always-On Mode</source>
        <translation>常开模式</translation>
    </message>
    <message>
        <source>Always-On Mode keeps Ferrow running. Start Ferrow again to open its window; to quit, turn off Always-On Mode in Settings first.</source>
        <translation>常开模式会让 Ferrow 保持运行。再次启动 Ferrow 可打开其窗口；如需退出，请先在设置中关闭常开模式。</translation>
    </message>
    <message>
        <source>Amazon Tracking</source>
        <translation>Amazon 跟踪</translation>
    </message>
    <message>
        <source>An account with this email already exists. Try signing in instead.</source>
        <translation>使用此邮箱的账户已存在。请尝试直接登录。</translation>
    </message>
    <message>
        <source>An administrator can add your account with this command; then log out and log in again.</source>
        <translation>管理员可以用此命令添加你的账户；然后注销并重新登录。</translation>
    </message>
    <message>
        <source>and</source>
        <translation>和</translation>
    </message>
    <message>
        <source>Anyone can change filtering settings</source>
        <translation>任何人都可以更改过滤设置</translation>
    </message>
    <message>
        <source>App</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>App Activity</source>
        <translation>应用活动</translation>
    </message>
    <message>
        <source>App Language</source>
        <translation>应用语言</translation>
    </message>
    <message>
        <source>App Preferences</source>
        <translation>应用偏好设置</translation>
    </message>
    <message>
        <source>App-level check timer</source>
        <translation>应用级检查计时器</translation>
    </message>
    <message>
        <source>Apple Tracking</source>
        <translation>Apple 跟踪</translation>
    </message>
    <message>
        <source>Applying…</source>
        <translation>正在应用…</translation>
    </message>
    <message>
        <source>Approve Content Filter Extension</source>
        <translation>批准内容过滤扩展</translation>
    </message>
    <message>
        <source>Approve DNS Proxy Extension</source>
        <translation>批准 DNS 代理扩展</translation>
    </message>
    <message>
        <source>Are you sure you want to delete "%@"? You won't be able to sign in with it anymore.</source>
        <translation>确定要删除“%@”吗？删除后将无法再用它登录。</translation>
    </message>
    <message>
        <source>Artifact Format Version</source>
        <translation>构件格式版本</translation>
    </message>
    <message>
        <source>Asia-Pacific</source>
        <translation>亚太地区</translation>
    </message>
    <message>
        <source>Ask for confirmation before Ferrow quits</source>
        <translation>退出 Ferrow 前先确认</translation>
    </message>
    <message>
        <source>At least 4 digits</source>
        <translation>至少 4 位数字</translation>
    </message>
    <message>
        <source>At least 8 characters</source>
        <translation>至少 8 个字符</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>需要注意</translation>
    </message>
    <message>
        <source>Authenticate</source>
        <translation>认证</translation>
    </message>
    <message>
        <source>Authentication failed: </source>
        <translation>认证失败： </translation>
    </message>
    <message>
        <source>Authorized</source>
        <translation>已授权</translation>
    </message>
    <message>
        <source>Authorized When In Use</source>
        <translation>使用期间已授权</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Auto-resolved:</source>
        <translation>自动解析：</translation>
    </message>
    <message>
        <source>Auto: your category settings decide</source>
        <translation>自动：由你的类别设置决定</translation>
    </message>
    <message>
        <source>Automatic updates are enabled</source>
        <translation>已开启自动更新</translation>
    </message>
    <message>
        <source>Automatic updates are off: not the installed package</source>
        <translation>自动更新已关闭：这不是已安装的软件包</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Badware Hosters</source>
        <translation>恶意软件托管商</translation>
    </message>
    <message>
        <source>Balanced ad and tracker blocking</source>
        <translation>均衡的广告和跟踪器拦截</translation>
    </message>
    <message>
        <source>Basic ad and tracker blocking</source>
        <translation>基础广告和跟踪器拦截</translation>
    </message>
    <message>
        <source>Basic blocking - minimal impact on browsing</source>
        <translation>基础拦截 - 对浏览影响极小</translation>
    </message>
    <message>
        <source>Basic threat protection - essential security</source>
        <translation>基础威胁防护 - 必要的安全保障</translation>
    </message>
    <message>
        <source>Block %@</source>
        <translation>拦截 %@</translation>
    </message>
    <message>
        <source>Block adult and NSFW content</source>
        <translation>拦截成人和不宜内容</translation>
    </message>
    <message>
        <source>Block AI services with no category of their own</source>
        <translation>拦截没有单独类别的 AI 服务</translation>
    </message>
    <message>
        <source>Block algorithmically generated domains</source>
        <translation>拦截算法生成的域名</translation>
    </message>
    <message>
        <source>Block all AI and LLM services</source>
        <translation>拦截所有 AI 与大模型服务</translation>
    </message>
    <message>
        <source>Block all social media platforms</source>
        <translation>拦截所有社交媒体平台</translation>
    </message>
    <message>
        <source>Block Amazon tracking</source>
        <translation>拦截 Amazon 跟踪</translation>
    </message>
    <message>
        <source>Block Apple telemetry and tracking</source>
        <translation>拦截 Apple 遥测和跟踪</translation>
    </message>
    <message>
        <source>Block commonly abused top-level domains</source>
        <translation>拦截常被滥用的顶级域名</translation>
    </message>
    <message>
        <source>Block DoH/DoT VPN bypass attempts</source>
        <translation>拦截借助 DoH/DoT 和 VPN 的绕过尝试</translation>
    </message>
    <message>
        <source>Block domain</source>
        <translation>拦截域名</translation>
    </message>
    <message>
        <source>Block domains registered in last 30 days</source>
        <translation>拦截最近 30 天内注册的域名</translation>
    </message>
    <message>
        <source>Block drug-related websites</source>
        <translation>拦截毒品相关网站</translation>
    </message>
    <message>
        <source>Block dynamic DNS services</source>
        <translation>拦截动态 DNS 服务</translation>
    </message>
    <message>
        <source>Block Facebook and Meta services</source>
        <translation>拦截 Facebook 和 Meta 服务</translation>
    </message>
    <message>
        <source>Block gambling and betting sites</source>
        <translation>拦截赌博和博彩网站</translation>
    </message>
    <message>
        <source>Block gambling sites (smaller list)</source>
        <translation>拦截赌博网站（精简列表）</translation>
    </message>
    <message>
        <source>Block hosting providers used for malware</source>
        <translation>拦截被用于传播恶意软件的托管商</translation>
    </message>
    <message>
        <source>Block Huawei telemetry</source>
        <translation>拦截 Huawei 遥测</translation>
    </message>
    <message>
        <source>Block Instagram</source>
        <translation>拦截 Instagram</translation>
    </message>
    <message>
        <source>Block known malicious domains</source>
        <translation>拦截已知恶意域名</translation>
    </message>
    <message>
        <source>Block LG telemetry</source>
        <translation>拦截 LG 遥测</translation>
    </message>
    <message>
        <source>Block malware and phishing sites</source>
        <translation>拦截恶意软件和钓鱼网站</translation>
    </message>
    <message>
        <source>Block Microsoft telemetry</source>
        <translation>拦截 Microsoft 遥测</translation>
    </message>
    <message>
        <source>Block pop-up advertisements</source>
        <translation>拦截弹出式广告</translation>
    </message>
    <message>
        <source>Block Roku telemetry</source>
        <translation>拦截 Roku 遥测</translation>
    </message>
    <message>
        <source>Block Samsung telemetry</source>
        <translation>拦截 Samsung 遥测</translation>
    </message>
    <message>
        <source>Block Snapchat</source>
        <translation>拦截 Snapchat</translation>
    </message>
    <message>
        <source>Block social networks without their own switch</source>
        <translation>拦截没有单独开关的社交网络</translation>
    </message>
    <message>
        <source>Block TikTok</source>
        <translation>拦截 TikTok</translation>
    </message>
    <message>
        <source>Block torrent and piracy sites</source>
        <translation>拦截种子和盗版网站</translation>
    </message>
    <message>
        <source>Block Twitter / X</source>
        <translation>拦截 Twitter / X</translation>
    </message>
    <message>
        <source>Block unfiltered search engines</source>
        <translation>拦截未经过滤的搜索引擎</translation>
    </message>
    <message>
        <source>Block URL shortening services</source>
        <translation>拦截短网址服务</translation>
    </message>
    <message>
        <source>Block Xiaomi telemetry</source>
        <translation>拦截 Xiaomi 遥测</translation>
    </message>
    <message>
        <source>Block: always block this domain</source>
        <translation>拦截：始终拦截此域名</translation>
    </message>
    <message>
        <source>BLOCKED</source>
        <translation>已拦截</translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation>已拦截</translation>
    </message>
    <message>
        <source>Blocked Today</source>
        <translation>今日拦截</translation>
    </message>
    <message>
        <source>Blocking</source>
        <translation>拦截中</translation>
    </message>
    <message>
        <source>Blocking %1/%2</source>
        <translation>拦截 %1/%2</translation>
    </message>
    <message>
        <source>Blocklist</source>
        <translation>拦截列表</translation>
    </message>
    <message>
        <source>Blocklist download failed</source>
        <translation>拦截列表下载失败</translation>
    </message>
    <message>
        <source>Blocklist Download Failed – Retry</source>
        <translation>拦截列表下载失败 – 重试</translation>
    </message>
    <message>
        <source>Blocklist Format</source>
        <translation>拦截列表格式</translation>
    </message>
    <message>
        <source>Blocklist Metadata</source>
        <translation>拦截列表元数据</translation>
    </message>
    <message>
        <source>Blocklist Ready</source>
        <translation>拦截列表已就绪</translation>
    </message>
    <message>
        <source>Blocklist sources, update time, domain count</source>
        <translation>拦截列表来源、更新时间、域名数量</translation>
    </message>
    <message>
        <source>Blocklist Update Frequency</source>
        <translation>拦截列表更新频率</translation>
    </message>
    <message>
        <source>Blocklist Update Status</source>
        <translation>拦截列表更新状态</translation>
    </message>
    <message>
        <source>Blocklists Updated</source>
        <translation>拦截列表已更新</translation>
    </message>
    <message>
        <source>Blocks ads and trackers by filtering DNS requests</source>
        <translation>通过过滤 DNS 请求拦截广告和跟踪器</translation>
    </message>
    <message>
        <source>Blocks ads and trackers on every app</source>
        <translation>在所有应用中拦截广告和跟踪器</translation>
    </message>
    <message>
        <source>Blocks all gambling content</source>
        <translation>拦截所有赌博内容</translation>
    </message>
    <message>
        <source>Blocks all major platforms</source>
        <translation>拦截所有主流平台</translation>
    </message>
    <message>
        <source>Blocks connections even when your browser has cached DNS results</source>
        <translation>即使浏览器已缓存 DNS 结果，也能拦截连接</translation>
    </message>
    <message>
        <source>Blocks connections to ads and trackers even when your browser has cached their IP addresses. This ensures blocking works immediately when you change settings.</source>
        <translation>即使浏览器已缓存广告和跟踪器的 IP 地址，也能拦截与它们的连接。这样更改设置后拦截会立即生效。</translation>
    </message>
    <message>
        <source>Blocks major gambling sites</source>
        <translation>拦截主要赌博网站</translation>
    </message>
    <message>
        <source>Body text on the card background. Secondary and tertiary texts follow.</source>
        <translation>卡片背景上的正文。后面是次要和第三级文本。</translation>
    </message>
    <message>
        <source>Both extensions approved!</source>
        <translation>两个扩展均已批准！</translation>
    </message>
    <message>
        <source>Brand colours</source>
        <translation>品牌颜色</translation>
    </message>
    <message>
        <source>Bypass Prevention</source>
        <translation>防绕过</translation>
    </message>
    <message>
        <source>CACHE</source>
        <translation>缓存</translation>
    </message>
    <message>
        <source>Cached User Account</source>
        <translation>缓存的用户账户</translation>
    </message>
    <message>
        <source>Cached user account in preferences.json</source>
        <translation>preferences.json 中缓存的用户账户</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Card title</source>
        <translation>卡片标题</translation>
    </message>
    <message>
        <source>Categories</source>
        <translation>类别</translation>
    </message>
    <message>
        <source>Change blocking categories</source>
        <translation>更改拦截类别</translation>
    </message>
    <message>
        <source>Change PIN</source>
        <translation>更改 PIN</translation>
    </message>
    <message>
        <source>Change protection preset</source>
        <translation>更改防护预设</translation>
    </message>
    <message>
        <source>Change Your PIN</source>
        <translation>更改你的 PIN</translation>
    </message>
    <message>
        <source>Check for blocklist updates</source>
        <translation>检查拦截列表更新</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>检查更新…</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>检查更新…</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>立即检查</translation>
    </message>
    <message>
        <source>Check that Ferrow is installed from its package and that you can approve changes with an administrator's password, then click the button again. The help page explains each step.</source>
        <translation>请确认 Ferrow 是通过其软件包安装的，并且你能用管理员密码批准更改，然后再次点击该按钮。帮助页面会说明每个步骤。</translation>
    </message>
    <message>
        <source>Check that its message names Ferrow</source>
        <translation>确认其中的提示提到了 Ferrow</translation>
    </message>
    <message>
        <source>Check Your Email</source>
        <translation>查看你的邮箱</translation>
    </message>
    <message>
        <source>Check your inbox and spam/junk folder for the verification code.</source>
        <translation>请在收件箱和垃圾邮件文件夹中查找验证码。</translation>
    </message>
    <message>
        <source>Check your spam folder if you don't see it.</source>
        <translation>如果没有收到，请检查垃圾邮件文件夹。</translation>
    </message>
    <message>
        <source>Checked %@</source>
        <translation>%@检查</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>检查中</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>正在检查更新…</translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>正在检查…</translation>
    </message>
    <message>
        <source>Choose a passkey on this computer to sign in to %1.</source>
        <translation>选择这台电脑上的通行密钥以登录 %1。</translation>
    </message>
    <message>
        <source>Choose one protection level. Currently selected: %1</source>
        <translation>选择一个防护级别。当前选择：%1</translation>
    </message>
    <message>
        <source>Choose social networks</source>
        <translation>选择社交网络</translation>
    </message>
    <message>
        <source>Choose What to Block</source>
        <translation>选择要拦截的内容</translation>
    </message>
    <message>
        <source>Cleaning up system files...</source>
        <translation>正在清理系统文件…</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Clear &amp; Sign Out</source>
        <translation>清除并退出登录</translation>
    </message>
    <message>
        <source>Clear all logs</source>
        <translation>清除所有日志</translation>
    </message>
    <message>
        <source>Clear all logs?</source>
        <translation>要清除所有日志吗？</translation>
    </message>
    <message>
        <source>Clear Data</source>
        <translation>清除数据</translation>
    </message>
    <message>
        <source>Clear Logs</source>
        <translation>清除日志</translation>
    </message>
    <message>
        <source>Clear Search</source>
        <translation>清除搜索</translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation>清除搜索</translation>
    </message>
    <message>
        <source>Clear Selected</source>
        <translation>清除所选项</translation>
    </message>
    <message>
        <source>Clearing user data...</source>
        <translation>正在清除用户数据…</translation>
    </message>
    <message>
        <source>Click "Authenticate"</source>
        <translation>点击“认证”</translation>
    </message>
    <message>
        <source>Click "Authenticate" (the blue button) to enable the Content Filter Extension.</source>
        <translation>点击“认证”（蓝色按钮）以启用内容过滤扩展。</translation>
    </message>
    <message>
        <source>Click "Authenticate" (the blue button) to enable the DNS Proxy Extension.</source>
        <translation>点击“认证”（蓝色按钮）以启用 DNS 代理扩展。</translation>
    </message>
    <message>
        <source>Click "Authenticate" to enable Ferrow</source>
        <translation>点击“认证”以启用 Ferrow</translation>
    </message>
    <message>
        <source>Click Enable to resume protection</source>
        <translation>点击“启用”以恢复防护</translation>
    </message>
    <message>
        <source>Click the button below to enable DNS filtering</source>
        <translation>点击下方按钮以启用 DNS 过滤</translation>
    </message>
    <message>
        <source>Click this!</source>
        <translation>点这里！</translation>
    </message>
    <message>
        <source>Click to toggle</source>
        <translation>点击以切换</translation>
    </message>
    <message>
        <source>Click to toggle protection</source>
        <translation>点击以切换防护</translation>
    </message>
    <message>
        <source>Click to view detailed statistics</source>
        <translation>点击以查看详细统计</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Compatibility exceptions</source>
        <translation>兼容性例外</translation>
    </message>
    <message>
        <source>Compatibility exceptions are on</source>
        <translation>兼容性例外已开启</translation>
    </message>
    <message>
        <source>Compiles the blocklist file distributed with the application; its source is the corresponding source of the compiled blocklist.</source>
        <translation>编译随应用分发的拦截列表文件；其源代码即为已编译拦截列表的对应源代码。</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Complete Your Setup</source>
        <translation>完成设置</translation>
    </message>
    <message>
        <source>Components</source>
        <translation>组件</translation>
    </message>
    <message>
        <source>Configure advanced options like trusted networks and exceptions.</source>
        <translation>配置受信任网络和例外等高级选项。</translation>
    </message>
    <message>
        <source>Configured</source>
        <translation>已配置</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Confirm New PIN</source>
        <translation>确认新 PIN</translation>
    </message>
    <message>
        <source>Confirm Password</source>
        <translation>确认密码</translation>
    </message>
    <message>
        <source>Confirm PIN</source>
        <translation>确认 PIN</translation>
    </message>
    <message>
        <source>Connect to a Wi-Fi network and click "Trust" to add it</source>
        <translation>连接到 Wi-Fi 网络，然后点击“信任”将其添加</translation>
    </message>
    <message>
        <source>Connect to a Wi-Fi network to use trusted networks</source>
        <translation>连接到 Wi-Fi 网络以使用受信任网络</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Connected to Ferrow servers</source>
        <translation>已连接到 Ferrow 服务器</translation>
    </message>
    <message>
        <source>Connected to Wi-Fi</source>
        <translation>已连接到 Wi-Fi</translation>
    </message>
    <message>
        <source>Connection rejected by server</source>
        <translation>服务器拒绝了连接</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>连接数</translation>
    </message>
    <message>
        <source>Connections opened earlier</source>
        <translation>此前打开的连接</translation>
    </message>
    <message>
        <source>Contains lowercase letter</source>
        <translation>包含小写字母</translation>
    </message>
    <message>
        <source>Contains number</source>
        <translation>包含数字</translation>
    </message>
    <message>
        <source>Contains special character</source>
        <translation>包含特殊字符</translation>
    </message>
    <message>
        <source>Contains uppercase letter</source>
        <translation>包含大写字母</translation>
    </message>
    <message>
        <source>Content Filter</source>
        <translation>内容过滤</translation>
    </message>
    <message>
        <source>Content Filter catches cached connections</source>
        <translation>内容过滤可拦截已缓存的连接</translation>
    </message>
    <message>
        <source>Content Filter Extension</source>
        <translation>内容过滤扩展</translation>
    </message>
    <message>
        <source>Content Filtering</source>
        <translation>内容过滤</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Control Protection</source>
        <translation>控制防护</translation>
    </message>
    <message>
        <source>Could Not Change the Logging Level</source>
        <translation>无法更改日志级别</translation>
    </message>
    <message>
        <source>Create a new password for your account</source>
        <translation>为你的账户创建新密码</translation>
    </message>
    <message>
        <source>Create a passkey for %1 on this computer?</source>
        <translation>要在这台电脑上为 %1 创建通行密钥吗？</translation>
    </message>
    <message>
        <source>Create a PIN</source>
        <translation>创建 PIN</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>创建账户</translation>
    </message>
    <message>
        <source>Create one</source>
        <translation>立即创建</translation>
    </message>
    <message>
        <source>Create your Ferrow account</source>
        <translation>创建你的 Ferrow 账户</translation>
    </message>
    <message>
        <source>Creating Account...</source>
        <translation>正在创建账户…</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>当前</translation>
    </message>
    <message>
        <source>Current Network</source>
        <translation>当前网络</translation>
    </message>
    <message>
        <source>Current PIN</source>
        <translation>当前 PIN</translation>
    </message>
    <message>
        <source>Current session</source>
        <translation>当前会话</translation>
    </message>
    <message>
        <source>Current Status</source>
        <translation>当前状态</translation>
    </message>
    <message>
        <source>Current Version</source>
        <translation>当前版本</translation>
    </message>
    <message>
        <source>Custom Blocklist</source>
        <translation>自定义拦截列表</translation>
    </message>
    <message>
        <source>Custom Mode</source>
        <translation>自定义模式</translation>
    </message>
    <message>
        <source>Daemon</source>
        <translation>守护进程</translation>
    </message>
    <message>
        <source>Dark appearance</source>
        <translation>深色外观</translation>
    </message>
    <message>
        <source>Data Management</source>
        <translation>数据管理</translation>
    </message>
    <message>
        <source>Deactivating the DNS proxy and content filter...</source>
        <translation>正在停用 DNS 代理和内容过滤...</translation>
    </message>
    <message>
        <source>Degraded: %1</source>
        <translation>功能受限：%1</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>删除账户</translation>
    </message>
    <message>
        <source>Delete Account?</source>
        <translation>要删除账户吗？</translation>
    </message>
    <message>
        <source>Delete Passkey</source>
        <translation>删除通行密钥</translation>
    </message>
    <message>
        <source>Denied</source>
        <translation>已拒绝</translation>
    </message>
    <message>
        <source>Destructive</source>
        <translation>破坏性</translation>
    </message>
    <message>
        <source>Dev</source>
        <translation>开发</translation>
    </message>
    <message>
        <source>Developer</source>
        <translation>开发者</translation>
    </message>
    <message>
        <source>Developer mode enabled!</source>
        <translation>已启用开发者模式！</translation>
    </message>
    <message>
        <source>Developer Tools</source>
        <translation>开发者工具</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>设备名称</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>设备名称</translation>
    </message>
    <message>
        <source>Device not found.</source>
        <translation>未找到设备。</translation>
    </message>
    <message>
        <source>Device Removed</source>
        <translation>设备已移除</translation>
    </message>
    <message>
        <source>Device Trackers</source>
        <translation>设备跟踪器</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>DGA Detection</source>
        <translation>DGA 检测</translation>
    </message>
    <message>
        <source>Diagnostics and testing tools. These settings are meant for development and testing only.</source>
        <translation>诊断和测试工具。这些设置仅供开发和测试使用。</translation>
    </message>
    <message>
        <source>Didn't receive the code?</source>
        <translation>没有收到验证码？</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>停用</translation>
    </message>
    <message>
        <source>Disable Developer Mode</source>
        <translation>停用开发者模式</translation>
    </message>
    <message>
        <source>Disable Parental Controls</source>
        <translation>停用家长控制</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>已停用</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>已停用</translation>
    </message>
    <message>
        <source>Disabling DNS filtering...</source>
        <translation>正在停用 DNS 过滤…</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>已断开连接</translation>
    </message>
    <message>
        <source>Dismiss tip</source>
        <translation>关闭提示</translation>
    </message>
    <message>
        <source>Dismissals: %1 • Completed: %2</source>
        <translation>关闭次数：%1 • 已完成：%2</translation>
    </message>
    <message>
        <source>Display Status</source>
        <translation>显示状态</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <source>DNS Ext</source>
        <translation>DNS 扩展</translation>
    </message>
    <message>
        <source>DNS Filter blocks ad domains at resolution</source>
        <translation>DNS 过滤在解析时拦截广告域名</translation>
    </message>
    <message>
        <source>DNS Filtering</source>
        <translation>DNS 过滤</translation>
    </message>
    <message>
        <source>DNS filtering could not be enabled</source>
        <translation>无法启用 DNS 过滤</translation>
    </message>
    <message>
        <source>DNS Filtering enabled!</source>
        <translation>DNS 过滤已启用！</translation>
    </message>
    <message>
        <source>DNS filtering was switched off again.</source>
        <translation>DNS 过滤又被关闭了。</translation>
    </message>
    <message>
        <source>DNS protection for this computer</source>
        <translation>这台电脑的 DNS 防护</translation>
    </message>
    <message>
        <source>DNS Proxy</source>
        <translation>DNS 代理</translation>
    </message>
    <message>
        <source>DNS Proxy Extension</source>
        <translation>DNS 代理扩展</translation>
    </message>
    <message>
        <source>DNS Proxy Extension enabled!</source>
        <translation>DNS 代理扩展已启用！</translation>
    </message>
    <message>
        <source>DoH VPN Bypass</source>
        <translation>DoH VPN 绕过</translation>
    </message>
    <message>
        <source>Domain %1 is allowed by you</source>
        <translation>你已允许域名 %1</translation>
    </message>
    <message>
        <source>Domain %1 is blocked by you</source>
        <translation>你已拦截域名 %1</translation>
    </message>
    <message>
        <source>Domain %1 is system protected and cannot be modified</source>
        <translation>域名 %1 受系统保护，无法修改</translation>
    </message>
    <message>
        <source>Domain %1 uses default rules</source>
        <translation>域名 %1 使用默认规则</translation>
    </message>
    <message>
        <source>Domain Override Updated</source>
        <translation>域名规则已更新</translation>
    </message>
    <message>
        <source>Domain to allow</source>
        <translation>要允许的域名</translation>
    </message>
    <message>
        <source>Domain to block</source>
        <translation>要拦截的域名</translation>
    </message>
    <message>
        <source>Domains that will always be blocked</source>
        <translation>始终拦截的域名</translation>
    </message>
    <message>
        <source>Domains that will never be blocked</source>
        <translation>永不拦截的域名</translation>
    </message>
    <message>
        <source>Don't click</source>
        <translation>不要点这里</translation>
    </message>
    <message>
        <source>Don't have an account?</source>
        <translation>还没有账户？</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Double-click to open Account settings</source>
        <translation>双击打开账户设置</translation>
    </message>
    <message>
        <source>Download and Install Update…</source>
        <translation>下载并安装更新…</translation>
    </message>
    <message>
        <source>Downloading %1%</source>
        <translation>正在下载 %1%</translation>
    </message>
    <message>
        <source>Downloading app update...</source>
        <translation>正在下载应用更新…</translation>
    </message>
    <message>
        <source>Downloading blocklist</source>
        <translation>正在下载拦截列表</translation>
    </message>
    <message>
        <source>Downloading Blocklist…</source>
        <translation>正在下载拦截列表…</translation>
    </message>
    <message>
        <source>Downloading Blocklist… %d%%</source>
        <translation>正在下载拦截列表… %d%%</translation>
    </message>
    <message>
        <source>Downloading the blocklist. Blocking begins when it completes.</source>
        <translation>正在下载拦截列表，下载完成后开始拦截。</translation>
    </message>
    <message>
        <source>Downloading…</source>
        <translation>正在下载…</translation>
    </message>
    <message>
        <source>Drugs</source>
        <translation>毒品</translation>
    </message>
    <message>
        <source>Drugs category blocklist source data.</source>
        <translation>毒品类别拦截列表的源数据。</translation>
    </message>
    <message>
        <source>Dynamic DNS</source>
        <translation>动态 DNS</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>电子邮件</translation>
    </message>
    <message>
        <source>Email Not Verified</source>
        <translation>邮箱未验证</translation>
    </message>
    <message>
        <source>Email Verification</source>
        <translation>邮箱验证</translation>
    </message>
    <message>
        <source>Email Verified!</source>
        <translation>邮箱已验证！</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Enable categories like Threats, Ads, or Adult Content. Each tile toggles a set of blocklists.</source>
        <translation>启用威胁、广告或成人内容等类别。每个防护项可开关一组拦截列表。</translation>
    </message>
    <message>
        <source>Enable Content Filter</source>
        <translation>启用内容过滤</translation>
    </message>
    <message>
        <source>Enable Content Filter Extension</source>
        <translation>启用内容过滤扩展</translation>
    </message>
    <message>
        <source>Enable DNS Filtering</source>
        <translation>启用 DNS 过滤</translation>
    </message>
    <message>
        <source>Enable DNS Proxy Extension</source>
        <translation>启用 DNS 代理扩展</translation>
    </message>
    <message>
        <source>Enable Notifications</source>
        <translation>启用通知</translation>
    </message>
    <message>
        <source>Enable Parental Controls</source>
        <translation>启用家长控制</translation>
    </message>
    <message>
        <source>Enable protection</source>
        <translation>启用防护</translation>
    </message>
    <message>
        <source>Enable tiles below to protect your device</source>
        <translation>开启下方的防护项以保护你的设备</translation>
    </message>
    <message>
        <source>Enable/disable DNS filtering</source>
        <translation>启用/停用 DNS 过滤</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>已启用</translation>
    </message>
    <message>
        <source>enabled</source>
        <translation>已启用</translation>
    </message>
    <message>
        <source>Enabling protection</source>
        <translation>正在启用防护</translation>
    </message>
    <message>
        <source>Enabling...</source>
        <translation>正在启用…</translation>
    </message>
    <message>
        <source>Enhanced blocking - may affect some sites</source>
        <translation>增强拦截 - 可能影响部分网站</translation>
    </message>
    <message>
        <source>Enter a domain name</source>
        <translation>请输入域名</translation>
    </message>
    <message>
        <source>Enter a network name</source>
        <translation>请输入网络名称</translation>
    </message>
    <message>
        <source>Enter current PIN</source>
        <translation>输入当前 PIN</translation>
    </message>
    <message>
        <source>Enter password reset token from email</source>
        <translation>输入邮件中的密码重置令牌</translation>
    </message>
    <message>
        <source>Enter PIN</source>
        <translation>输入 PIN</translation>
    </message>
    <message>
        <source>Enter Reset Token</source>
        <translation>输入重置令牌</translation>
    </message>
    <message>
        <source>Enter the 6-digit code below to verify your email.</source>
        <translation>请在下方输入 6 位验证码以验证你的邮箱。</translation>
    </message>
    <message>
        <source>Enter your current PIN and choose a new one</source>
        <translation>输入当前 PIN 并设置新的 PIN</translation>
    </message>
    <message>
        <source>Enter your email address and we'll send you a link to reset your password.</source>
        <translation>输入你的邮箱地址，我们会向你发送重置密码的链接。</translation>
    </message>
    <message>
        <source>Enter your password</source>
        <translation>输入密码</translation>
    </message>
    <message>
        <source>Enter your password if prompted</source>
        <translation>如有提示，请输入你的密码</translation>
    </message>
    <message>
        <source>Enter your PIN to disable parental controls. Anyone will be able to change filtering settings.</source>
        <translation>输入 PIN 以停用家长控制。停用后任何人都可以更改过滤设置。</translation>
    </message>
    <message>
        <source>Enter your PIN to unlock
parental controls</source>
        <translation>输入 PIN 以解锁
家长控制</translation>
    </message>
    <message>
        <source>Enterprise</source>
        <translation>企业级</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>错误：%1</translation>
    </message>
    <message>
        <source>Europe (GDPR)</source>
        <translation>欧洲（GDPR）</translation>
    </message>
    <message>
        <source>Everything except debug messages.</source>
        <translation>除调试消息外的所有内容。</translation>
    </message>
    <message>
        <source>Everything is Working</source>
        <translation>一切正常</translation>
    </message>
    <message>
        <source>Everything, debug messages included. Use it only while investigating a problem.</source>
        <translation>所有内容，包括调试消息。仅在排查问题时使用。</translation>
    </message>
    <message>
        <source>exception.linkedinEmbeds.title</source>
        <translation>LinkedIn 嵌入内容和登录</translation>
    </message>
    <message>
        <source>exception.metaGraph.title</source>
        <translation>Facebook 和 Instagram 评论</translation>
    </message>
    <message>
        <source>exception.metaLogin.title</source>
        <translation>使用 Facebook 登录</translation>
    </message>
    <message>
        <source>exception.whatsapp.title</source>
        <translation>WhatsApp</translation>
    </message>
    <message>
        <source>Exceptions</source>
        <translation>例外</translation>
    </message>
    <message>
        <source>Exceptions apply only to the V4 blocklist.</source>
        <translation>例外仅适用于 V4 拦截列表。</translation>
    </message>
    <message>
        <source>Exceptions never change how Ferrow and system services are handled.</source>
        <translation>例外不会改变 Ferrow 和系统服务的处理方式。</translation>
    </message>
    <message>
        <source>Expert Mode</source>
        <translation>专家模式</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>已过期</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>过期时间</translation>
    </message>
    <message>
        <source>Extended TikTok tracking protection</source>
        <translation>扩展的 TikTok 跟踪防护</translation>
    </message>
    <message>
        <source>Extension loaded</source>
        <translation>扩展加载的版本</translation>
    </message>
    <message>
        <source>Extensions Disabled</source>
        <translation>扩展已停用</translation>
    </message>
    <message>
        <source>Facebook</source>
        <translation>Facebook</translation>
    </message>
    <message>
        <source>FAILED</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Failed to clean up system files: %1</source>
        <translation>清理系统文件失败：%1</translation>
    </message>
    <message>
        <source>Failed to connect to Ferrow daemon</source>
        <translation>无法连接到 Ferrow 守护进程</translation>
    </message>
    <message>
        <source>Failed to disable protection</source>
        <translation>停用防护失败</translation>
    </message>
    <message>
        <source>Failed to enable protection</source>
        <translation>启用防护失败</translation>
    </message>
    <message>
        <source>Failed to encode configuration data.</source>
        <translation>配置数据编码失败。</translation>
    </message>
    <message>
        <source>Failed to encode message</source>
        <translation>消息编码失败</translation>
    </message>
    <message>
        <source>Failed to unlock: %1</source>
        <translation>解锁失败：%1</translation>
    </message>
    <message>
        <source>Failed to update domain: %1</source>
        <translation>更新域名失败：%1</translation>
    </message>
    <message>
        <source>Failed to write configuration</source>
        <translation>无法写入配置</translation>
    </message>
    <message>
        <source>Fair</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>Fast, secure access to your account</source>
        <translation>快速、安全地访问你的账户</translation>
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
        <translation>Ferrow by Zunia，防护已启用</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection paused</source>
        <translation>Ferrow by Zunia，防护已暂停</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection unavailable</source>
        <translation>Ferrow by Zunia，防护不可用</translation>
    </message>
    <message>
        <source>Ferrow Content Filter starts once you approve</source>
        <translation>批准后 Ferrow 内容过滤即会启动</translation>
    </message>
    <message>
        <source>Ferrow DNS Proxy starts once you approve</source>
        <translation>批准后 Ferrow DNS 代理即会启动</translation>
    </message>
    <message>
        <source>Ferrow Enabled</source>
        <translation>Ferrow 已启用</translation>
    </message>
    <message>
        <source>Ferrow has not finished checking protection. The DNS proxy and the content filter run as system services: quitting leaves them as they are.</source>
        <translation>Ferrow 尚未完成保护检查。DNS 代理和内容过滤器作为系统服务运行：退出不会改变它们的状态。</translation>
    </message>
    <message>
        <source>Ferrow is installed. A few steps switch its protection on.</source>
        <translation>Ferrow 已安装。只需几步即可开启防护。</translation>
    </message>
    <message>
        <source>Ferrow is now blocking ads, trackers, and threats.</source>
        <translation>Ferrow 正在拦截广告、跟踪器和威胁。</translation>
    </message>
    <message>
        <source>Ferrow is still running</source>
        <translation>Ferrow 仍在运行</translation>
    </message>
    <message>
        <source>Ferrow lives in your system tray. Click the icon anytime to check your protection status.</source>
        <translation>Ferrow 常驻在系统托盘中。随时点击图标即可查看防护状态。</translation>
    </message>
    <message>
        <source>Ferrow may not change files in this folder.</source>
        <translation>Ferrow 无权更改此文件夹中的文件。</translation>
    </message>
    <message>
        <source>Ferrow needs location access to identify Wi-Fi networks and automatically disable filtering on trusted networks.</source>
        <translation>Ferrow 需要位置访问权限来识别 Wi-Fi 网络，以便在受信任网络上自动停用过滤。</translation>
    </message>
    <message>
        <source>Ferrow Paused</source>
        <translation>Ferrow 已暂停</translation>
    </message>
    <message>
        <source>Ferrow Setup</source>
        <translation>Ferrow 设置向导</translation>
    </message>
    <message>
        <source>Ferrow Update Available</source>
        <translation>Ferrow 有可用更新</translation>
    </message>
    <message>
        <source>Ferrow: Checking protection</source>
        <translation>Ferrow：正在检查防护</translation>
    </message>
    <message>
        <source>Ferrow: Downloading blocklist</source>
        <translation>Ferrow：正在下载拦截列表</translation>
    </message>
    <message>
        <source>Ferrow: Protection active</source>
        <translation>Ferrow：防护已启用</translation>
    </message>
    <message>
        <source>Ferrow: Protection active, something needs your attention</source>
        <translation>Ferrow：防护已启用，有事项需要你处理</translation>
    </message>
    <message>
        <source>Ferrow: Protection not working</source>
        <translation>Ferrow：防护未生效</translation>
    </message>
    <message>
        <source>Ferrow: Protection paused</source>
        <translation>Ferrow：防护已暂停</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>过滤</translation>
    </message>
    <message>
        <source>Filter Ext</source>
        <translation>过滤扩展</translation>
    </message>
    <message>
        <source>Filtering active</source>
        <translation>过滤已启用</translation>
    </message>
    <message>
        <source>Filtering automatically resumes when you leave a trusted network.</source>
        <translation>离开受信任网络后，过滤会自动恢复。</translation>
    </message>
    <message>
        <source>filtering continues with cached data</source>
        <translation>继续使用缓存数据进行过滤</translation>
    </message>
    <message>
        <source>Filtering disabled on %1</source>
        <translation>已在 %1 上停用过滤</translation>
    </message>
    <message>
        <source>Filtering disabled on trusted network</source>
        <translation>已在受信任网络上停用过滤</translation>
    </message>
    <message>
        <source>Filtering for this app</source>
        <translation>此应用的过滤</translation>
    </message>
    <message>
        <source>Filtering will resume when you leave this network</source>
        <translation>离开此网络后将恢复过滤</translation>
    </message>
    <message>
        <source>Filters all DNS queries on your computer to block ads, trackers, and malicious domains before they can load.</source>
        <translation>过滤这台电脑上的所有 DNS 查询，在广告、跟踪器和恶意域名加载之前将其拦截。</translation>
    </message>
    <message>
        <source>Fine-tune your protection by enabling individual category blocklists.</source>
        <translation>启用各个类别的拦截列表，微调你的防护。</translation>
    </message>
    <message>
        <source>Finish setting up your account</source>
        <translation>完成账户设置</translation>
    </message>
    <message>
        <source>Follow these steps:</source>
        <translation>请按以下步骤操作：</translation>
    </message>
    <message>
        <source>Force Refresh JWT</source>
        <translation>强制刷新 JWT</translation>
    </message>
    <message>
        <source>Force Update</source>
        <translation>强制更新</translation>
    </message>
    <message>
        <source>Forgot Password</source>
        <translation>忘记密码</translation>
    </message>
    <message>
        <source>Forgot Password?</source>
        <translation>忘记密码？</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>完整</translation>
    </message>
    <message>
        <source>Gambling</source>
        <translation>赌博</translation>
    </message>
    <message>
        <source>Gambling (Medium)</source>
        <translation>赌博（中等）</translation>
    </message>
    <message>
        <source>Get alerts for important events</source>
        <translation>接收重要事件提醒</translation>
    </message>
    <message>
        <source>Give your device a name</source>
        <translation>为你的设备命名</translation>
    </message>
    <message>
        <source>Give your passkey a name</source>
        <translation>为你的通行密钥命名</translation>
    </message>
    <message>
        <source>Good</source>
        <translation>良好</translation>
    </message>
    <message>
        <source>Grant location access to see network name and enable trusted network detection</source>
        <translation>授予位置访问权限，以查看网络名称并启用受信任网络检测</translation>
    </message>
    <message>
        <source>Grant Permission</source>
        <translation>授予权限</translation>
    </message>
    <message>
        <source>Hide addresses</source>
        <translation>隐藏地址</translation>
    </message>
    <message>
        <source>Hides this page again. Click the version row in Settings seven times to bring it back.</source>
        <translation>再次隐藏此页面。在设置中点击版本行七次即可重新显示。</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>主页</translation>
    </message>
    <message>
        <source>Hovered</source>
        <translation>悬停</translation>
    </message>
    <message>
        <source>How often the app asks the daemon for a blocklist update. The default is every 6 hours.</source>
        <translation>应用向守护进程请求拦截列表更新的频率。默认每 6 小时一次。</translation>
    </message>
    <message>
        <source>Huawei Tracking</source>
        <translation>Huawei 跟踪</translation>
    </message>
    <message>
        <source>I agree to the</source>
        <translation>我同意</translation>
    </message>
    <message>
        <source>Icon State Override</source>
        <translation>图标状态覆盖</translation>
    </message>
    <message>
        <source>Ideal for school and workplace networks that have their own content filtering.</source>
        <translation>适用于已有内容过滤的学校和工作网络。</translation>
    </message>
    <message>
        <source>in %1 day</source>
        <translation>%1 天后</translation>
    </message>
    <message>
        <source>in %1 days</source>
        <translation>%1 天后</translation>
    </message>
    <message>
        <source>in %1 hr.</source>
        <translation>%1 小时后</translation>
    </message>
    <message>
        <source>in %1 min.</source>
        <translation>%1 分钟后</translation>
    </message>
    <message>
        <source>in %1 mo.</source>
        <translation>%1 个月后</translation>
    </message>
    <message>
        <source>in %1 sec.</source>
        <translation>%1 秒后</translation>
    </message>
    <message>
        <source>in %1 wk.</source>
        <translation>%1 周后</translation>
    </message>
    <message>
        <source>in %1 yr.</source>
        <translation>%1 年后</translation>
    </message>
    <message>
        <source>in %1d</source>
        <translation>%1天后</translation>
    </message>
    <message>
        <source>in %1h</source>
        <translation>%1小时后</translation>
    </message>
    <message>
        <source>in %1m</source>
        <translation>%1分钟后</translation>
    </message>
    <message>
        <source>in %1mo</source>
        <translation>%1个月后</translation>
    </message>
    <message>
        <source>in %1s</source>
        <translation>%1秒后</translation>
    </message>
    <message>
        <source>in %1w</source>
        <translation>%1周后</translation>
    </message>
    <message>
        <source>in %1y</source>
        <translation>%1年后</translation>
    </message>
    <message>
        <source>in %lld days</source>
        <translation>%lld 天后</translation>
    </message>
    <message>
        <source>in %lld hr.</source>
        <translation>%lld 小时后</translation>
    </message>
    <message>
        <source>in %lld min.</source>
        <translation>%lld 分钟后</translation>
    </message>
    <message>
        <source>in %lld mo.</source>
        <translation>%lld 个月后</translation>
    </message>
    <message>
        <source>in %lld sec.</source>
        <translation>%lld 秒后</translation>
    </message>
    <message>
        <source>in %lld wk.</source>
        <translation>%lld 周后</translation>
    </message>
    <message>
        <source>in %lld yr.</source>
        <translation>%lld 年后</translation>
    </message>
    <message>
        <source>included</source>
        <translation>已包含</translation>
    </message>
    <message>
        <source>Incorrect email or password.</source>
        <translation>邮箱或密码错误。</translation>
    </message>
    <message>
        <source>Incorrect PIN</source>
        <translation>PIN 错误</translation>
    </message>
    <message>
        <source>Instagram</source>
        <translation>Instagram</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>Install Now</source>
        <translation>立即安装</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>安装更新</translation>
    </message>
    <message>
        <source>Install update version %1</source>
        <translation>安装更新版本 %1</translation>
    </message>
    <message>
        <source>Installation Complete</source>
        <translation>安装完成</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>已安装</translation>
    </message>
    <message>
        <source>Invalid current PIN</source>
        <translation>当前 PIN 无效</translation>
    </message>
    <message>
        <source>Invalid PIN</source>
        <translation>PIN 无效</translation>
    </message>
    <message>
        <source>Invalid WebSocket URL</source>
        <translation>无效的 WebSocket URL</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>刚刚</translation>
    </message>
    <message>
        <source>Keep Ferrow running: it starts again if it stops, and quitting only closes its windows</source>
        <translation>保持 Ferrow 运行：停止后会自动重启，退出只会关闭其窗口</translation>
    </message>
    <message>
        <source>Keep me updated on new features and improvements</source>
        <translation>向我推送新功能和改进的最新消息</translation>
    </message>
    <message>
        <source>Kept in this computer's keyring</source>
        <translation>保存在这台电脑的密钥环中</translation>
    </message>
    <message>
        <source>Keyring (Refresh Tokens)</source>
        <translation>密钥环（刷新令牌）</translation>
    </message>
    <message>
        <source>Keyring locked</source>
        <translation>密钥环已锁定</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Language, launch at login, expert mode, selected tab, Basic Social tile memory, exceptions note</source>
        <translation>语言、登录时启动、专家模式、所选标签页、基础社交防护项记忆、例外说明</translation>
    </message>
    <message>
        <source>Last 24 Hours</source>
        <translation>过去 24 小时</translation>
    </message>
    <message>
        <source>Last 7 Days</source>
        <translation>过去 7 天</translation>
    </message>
    <message>
        <source>Last active: %1</source>
        <translation>上次活动：%1</translation>
    </message>
    <message>
        <source>Last Check</source>
        <translation>上次检查</translation>
    </message>
    <message>
        <source>Last Error</source>
        <translation>上次错误</translation>
    </message>
    <message>
        <source>Last Update</source>
        <translation>上次更新</translation>
    </message>
    <message>
        <source>Last used %1</source>
        <translation>上次使用：%1</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>稍后</translation>
    </message>
    <message>
        <source>Launch at Login</source>
        <translation>登录时启动</translation>
    </message>
    <message>
        <source>Learn More</source>
        <translation>了解更多</translation>
    </message>
    <message>
        <source>Legal</source>
        <translation>法律信息</translation>
    </message>
    <message>
        <source>LG Tracking</source>
        <translation>LG 跟踪</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>轻度</translation>
    </message>
    <message>
        <source>Light appearance</source>
        <translation>浅色外观</translation>
    </message>
    <message>
        <source>Light Protection</source>
        <translation>轻度防护</translation>
    </message>
    <message>
        <source>Lightweight protection designed to help keep your family safer online. No tech skills needed.</source>
        <translation>轻量级防护，帮助你的家人更安全地上网。无需任何技术知识。</translation>
    </message>
    <message>
        <source>Limited connectivity</source>
        <translation>连接受限</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>实时</translation>
    </message>
    <message>
        <source>Loading devices...</source>
        <translation>正在加载设备…</translation>
    </message>
    <message>
        <source>Loading passkeys...</source>
        <translation>正在加载通行密钥…</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>正在加载…</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>位置</translation>
    </message>
    <message>
        <source>Location Access Denied</source>
        <translation>位置访问被拒绝</translation>
    </message>
    <message>
        <source>Location Permission Required</source>
        <translation>需要位置权限</translation>
    </message>
    <message>
        <source>Location Required</source>
        <translation>需要位置</translation>
    </message>
    <message>
        <source>Location Status</source>
        <translation>位置状态</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>锁定</translation>
    </message>
    <message>
        <source>Lock parental controls to prevent changes</source>
        <translation>锁定家长控制以防止更改</translation>
    </message>
    <message>
        <source>Lock Settings</source>
        <translation>锁定设置</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>锁定设置</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>已锁定</translation>
    </message>
    <message>
        <source>Locking</source>
        <translation>正在锁定</translation>
    </message>
    <message>
        <source>Logging Level</source>
        <translation>日志级别</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>日志</translation>
    </message>
    <message>
        <source>Look for the system's authentication dialog</source>
        <translation>找到系统的认证对话框</translation>
    </message>
    <message>
        <source>Makes pages load faster</source>
        <translation>让网页加载更快</translation>
    </message>
    <message>
        <source>Malware &amp; Phishing</source>
        <translation>恶意软件与网络钓鱼</translation>
    </message>
    <message>
        <source>Manage Devices</source>
        <translation>管理设备</translation>
    </message>
    <message>
        <source>Managed by Always-On Mode</source>
        <translation>由常开模式管理</translation>
    </message>
    <message>
        <source>Marketing emails</source>
        <translation>营销邮件</translation>
    </message>
    <message>
        <source>Maximum ad and tracker blocking</source>
        <translation>最强广告和跟踪器拦截</translation>
    </message>
    <message>
        <source>Maximum blocking - may break some sites</source>
        <translation>最强拦截 - 可能导致部分网站无法正常使用</translation>
    </message>
    <message>
        <source>Maximum threat protection - comprehensive blocking</source>
        <translation>最强威胁防护 - 全面拦截</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>中等</translation>
    </message>
    <message>
        <source>Medium threat intelligence feed</source>
        <translation>中等规模的威胁情报源</translation>
    </message>
    <message>
        <source>Meta's Graph API serves comments and feeds, and also carries engagement tracking.</source>
        <translation>Meta 的 Graph API 提供评论和动态，同时也带有互动跟踪。</translation>
    </message>
    <message>
        <source>Microsoft Tracking</source>
        <translation>Microsoft 跟踪</translation>
    </message>
    <message>
        <source>Mini</source>
        <translation>精简</translation>
    </message>
    <message>
        <source>Minimal</source>
        <translation>最少</translation>
    </message>
    <message>
        <source>Minimal threat intelligence feed</source>
        <translation>精简的威胁情报源</translation>
    </message>
    <message>
        <source>Modify allowlist/blocklist</source>
        <translation>修改允许列表/拦截列表</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>不适用</translation>
    </message>
    <message>
        <source>Navigate to %1</source>
        <translation>前往 %1</translation>
    </message>
    <message>
        <source>Nearby Networks</source>
        <translation>附近的网络</translation>
    </message>
    <message>
        <source>Need help?</source>
        <translation>需要帮助？</translation>
    </message>
    <message>
        <source>Network Changes</source>
        <translation>网络变化</translation>
    </message>
    <message>
        <source>Network Diagnostics</source>
        <translation>网络诊断</translation>
    </message>
    <message>
        <source>Network error. Please check your connection.</source>
        <translation>网络错误，请检查你的网络连接。</translation>
    </message>
    <message>
        <source>Network name (SSID)</source>
        <translation>网络名称 (SSID)</translation>
    </message>
    <message>
        <source>Network name contains invalid characters</source>
        <translation>网络名称包含无效字符</translation>
    </message>
    <message>
        <source>Network name is too long (max 32 bytes)</source>
        <translation>网络名称过长（最多 32 字节）</translation>
    </message>
    <message>
        <source>Network name unavailable — this may be a hidden network</source>
        <translation>无法获取网络名称，这可能是隐藏网络</translation>
    </message>
    <message>
        <source>Network names (SSIDs) can be spoofed. Use this feature only for networks you trust.</source>
        <translation>网络名称 (SSID) 可能被伪造。请仅对你信任的网络使用此功能。</translation>
    </message>
    <message>
        <source>Network Security</source>
        <translation>网络安全</translation>
    </message>
    <message>
        <source>Network Settings</source>
        <translation>网络设置</translation>
    </message>
    <message>
        <source>Network Type</source>
        <translation>网络类型</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>从未</translation>
    </message>
    <message>
        <source>New</source>
        <translation>新</translation>
    </message>
    <message>
        <source>New Domains</source>
        <translation>新注册域名</translation>
    </message>
    <message>
        <source>New Name</source>
        <translation>新名称</translation>
    </message>
    <message>
        <source>New Password</source>
        <translation>新密码</translation>
    </message>
    <message>
        <source>New PIN</source>
        <translation>新 PIN</translation>
    </message>
    <message>
        <source>New PIN must be different</source>
        <translation>新 PIN 必须与当前 PIN 不同</translation>
    </message>
    <message>
        <source>Newest %1 matches of %2 logged queries</source>
        <translation>%2 条已记录的查询中最新的 %1 条匹配</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>No app activity recorded yet</source>
        <translation>尚无应用活动记录</translation>
    </message>
    <message>
        <source>No blocked domains yet</source>
        <translation>尚无被拦截的域名</translation>
    </message>
    <message>
        <source>No blocked queries yet</source>
        <translation>尚无被拦截的查询</translation>
    </message>
    <message>
        <source>No connection - using cached data</source>
        <translation>无连接 - 正在使用缓存数据</translation>
    </message>
    <message>
        <source>No data yet</source>
        <translation>尚无数据</translation>
    </message>
    <message>
        <source>No Devices Protected</source>
        <translation>没有受保护的设备</translation>
    </message>
    <message>
        <source>No dialog? Click 'Open Help Page' below</source>
        <translation>没有看到对话框？点击下方的“打开帮助页面”</translation>
    </message>
    <message>
        <source>No DNS Queries</source>
        <translation>没有 DNS 查询</translation>
    </message>
    <message>
        <source>No domain among %1 logged queries contains “%2”.</source>
        <translation>%1 条已记录的查询中没有域名包含“%2”。</translation>
    </message>
    <message>
        <source>No logged query passes this filter.</source>
        <translation>没有记录的查询符合此筛选条件。</translation>
    </message>
    <message>
        <source>No Matching Queries</source>
        <translation>没有匹配的查询</translation>
    </message>
    <message>
        <source>No more than 8 digits</source>
        <translation>不超过 8 位数字</translation>
    </message>
    <message>
        <source>No nearby networks found</source>
        <translation>未找到附近的网络</translation>
    </message>
    <message>
        <source>No networks configured</source>
        <translation>未配置网络</translation>
    </message>
    <message>
        <source>No passkey credential was returned.</source>
        <translation>未返回通行密钥凭据。</translation>
    </message>
    <message>
        <source>No Passkeys</source>
        <translation>没有通行密钥</translation>
    </message>
    <message>
        <source>No password needed</source>
        <translation>无需密码</translation>
    </message>
    <message>
        <source>No trusted networks</source>
        <translation>没有受信任网络</translation>
    </message>
    <message>
        <source>No valid verification code found. Please request a new one.</source>
        <translation>未找到有效的验证码。请重新获取。</translation>
    </message>
    <message>
        <source>No website data recorded yet</source>
        <translation>尚无网站数据记录</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>None (not logged in)</source>
        <translation>无（未登录）</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>Normal Protection</source>
        <translation>标准防护</translation>
    </message>
    <message>
        <source>Not a valid domain name</source>
        <translation>不是有效的域名</translation>
    </message>
    <message>
        <source>Not authenticated. Please sign in.</source>
        <translation>未认证。请登录。</translation>
    </message>
    <message>
        <source>Not blocking</source>
        <translation>未拦截</translation>
    </message>
    <message>
        <source>Not connected to Wi-Fi</source>
        <translation>未连接到 Wi-Fi</translation>
    </message>
    <message>
        <source>Not Determined</source>
        <translation>未确定</translation>
    </message>
    <message>
        <source>Not downloaded yet</source>
        <translation>尚未下载</translation>
    </message>
    <message>
        <source>Not Installed</source>
        <translation>未安装</translation>
    </message>
    <message>
        <source>Not trusted while parental controls are locked: it must first be confirmed on this network with the PIN.</source>
        <translation>家长控制锁定时不受信任：必须先在此网络上使用 PIN 确认。</translation>
    </message>
    <message>
        <source>not verified</source>
        <translation>未验证</translation>
    </message>
    <message>
        <source>Nothing protects this computer yet: Ferrow's set-up is not complete. Open Ferrow again to finish it.</source>
        <translation>目前还没有任何东西保护这台电脑：Ferrow 的设置尚未完成。请再次打开 Ferrow 以完成设置。</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>通知</translation>
    </message>
    <message>
        <source>Notify when a downloaded blocklist makes protection active</source>
        <translation>下载的拦截列表使防护生效时通知</translation>
    </message>
    <message>
        <source>Notify when joining or leaving trusted networks</source>
        <translation>加入或离开受信任网络时通知</translation>
    </message>
    <message>
        <source>Notify when protection is enabled or paused</source>
        <translation>防护启用或暂停时通知</translation>
    </message>
    <message>
        <source>now</source>
        <translation>现在</translation>
    </message>
    <message>
        <source>Now enable the Content Filter Extension for complete protection.</source>
        <translation>现在启用内容过滤扩展，获得全面防护。</translation>
    </message>
    <message>
        <source>Now let's enable DNS filtering to start blocking ads and trackers.</source>
        <translation>现在启用 DNS 过滤，开始拦截广告和跟踪器。</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains (+%@ new).</source>
        <translation>现已防护 %@ 个域名（新增 %@ 个）。</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains.</source>
        <translation>现已防护 %@ 个域名。</translation>
    </message>
    <message>
        <source>Numbers only</source>
        <translation>仅限数字</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <source>Offline (%1)</source>
        <translation>离线（%1）</translation>
    </message>
    <message>
        <source>Offline mode</source>
        <translation>离线模式</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>好</translation>
    </message>
    <message>
        <source>On, locked</source>
        <translation>已开启，已锁定</translation>
    </message>
    <message>
        <source>On, unlocked</source>
        <translation>已开启，未锁定</translation>
    </message>
    <message>
        <source>Onboarding Tour</source>
        <translation>新手引导</translation>
    </message>
    <message>
        <source>One last step! Enable the content filter for complete protection.</source>
        <translation>最后一步！启用内容过滤，获得全面防护。</translation>
    </message>
    <message>
        <source>Only members of the group “%1” can see statistics and the query log. Protection is not affected.</source>
        <translation>只有“%1”组的成员可以查看统计信息和查询日志。保护不受影响。</translation>
    </message>
    <message>
        <source>Only members of the group “%1” see statistics.</source>
        <translation>只有“%1”组的成员可以查看统计信息。</translation>
    </message>
    <message>
        <source>Oops! Wrong Button</source>
        <translation>哎呀！按错了</translation>
    </message>
    <message>
        <source>Open Ferrow</source>
        <translation>打开 Ferrow</translation>
    </message>
    <message>
        <source>Open Ferrow in a window</source>
        <translation>在窗口中打开 Ferrow</translation>
    </message>
    <message>
        <source>Open Help Page</source>
        <translation>打开帮助页面</translation>
    </message>
    <message>
        <source>Open in window</source>
        <translation>在窗口中打开</translation>
    </message>
    <message>
        <source>Open Settings</source>
        <translation>打开设置</translation>
    </message>
    <message>
        <source>Open Source</source>
        <translation>开源</translation>
    </message>
    <message>
        <source>Open Source Acknowledgments</source>
        <translation>开源致谢</translation>
    </message>
    <message>
        <source>Opened earlier</source>
        <translation>之前已打开</translation>
    </message>
    <message>
        <source>Opens Ferrow's set-up</source>
        <translation>打开 Ferrow 设置向导</translation>
    </message>
    <message>
        <source>Opens the repair of Ferrow's set-up</source>
        <translation>打开 Ferrow 的设置修复</translation>
    </message>
    <message>
        <source>Operation timed out</source>
        <translation>操作超时</translation>
    </message>
    <message>
        <source>Optional</source>
        <translation>可选</translation>
    </message>
    <message>
        <source>or</source>
        <translation>或</translation>
    </message>
    <message>
        <source>Or select individually:</source>
        <translation>或单独选择：</translation>
    </message>
    <message>
        <source>Other AI Services</source>
        <translation>其他 AI 服务</translation>
    </message>
    <message>
        <source>Other Apps</source>
        <translation>其他应用</translation>
    </message>
    <message>
        <source>Other Devices</source>
        <translation>其他设备</translation>
    </message>
    <message>
        <source>Other Social Networks</source>
        <translation>其他社交网络</translation>
    </message>
    <message>
        <source>Parental control is not enabled</source>
        <translation>家长控制未启用</translation>
    </message>
    <message>
        <source>Parental control is on, but its PIN could not be read. An administrator must reset parental control before a new PIN can be set.</source>
        <translation>家长控制已开启，但无法读取其 PIN。必须由管理员重置家长控制后才能设置新的 PIN。</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>家长控制</translation>
    </message>
    <message>
        <source>Parental controls are active. Click to enter PIN and unlock settings.</source>
        <translation>家长控制已启用。点击以输入 PIN 并解锁设置。</translation>
    </message>
    <message>
        <source>Parental controls are locked, so Ferrow keeps running. Start Ferrow again to open its window; unlock the settings there to quit.</source>
        <translation>家长控制已锁定，因此 Ferrow 会继续运行。再次启动 Ferrow 可打开其窗口；在窗口中解锁设置后即可退出。</translation>
    </message>
    <message>
        <source>Parental controls are not enabled</source>
        <translation>家长控制未启用</translation>
    </message>
    <message>
        <source>Parental Controls Disabled</source>
        <translation>家长控制已停用</translation>
    </message>
    <message>
        <source>Parental Controls Enabled</source>
        <translation>家长控制已启用</translation>
    </message>
    <message>
        <source>Passkey</source>
        <translation>通行密钥</translation>
    </message>
    <message>
        <source>Passkey Added!</source>
        <translation>通行密钥已添加！</translation>
    </message>
    <message>
        <source>Passkey Name</source>
        <translation>通行密钥名称</translation>
    </message>
    <message>
        <source>Passkey name</source>
        <translation>通行密钥名称</translation>
    </message>
    <message>
        <source>Passkey Promotion</source>
        <translation>通行密钥推广</translation>
    </message>
    <message>
        <source>Passkeys</source>
        <translation>通行密钥</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Password requirements: all 5 requirements met</source>
        <translation>密码要求：已满足全部 5 项要求</translation>
    </message>
    <message>
        <source>Password Reset!</source>
        <translation>密码已重置！</translation>
    </message>
    <message>
        <source>Password strength: Fair or better</source>
        <translation>密码强度：一般或以上</translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation>两次输入的密码不一致</translation>
    </message>
    <message>
        <source>Passwords match</source>
        <translation>密码一致</translation>
    </message>
    <message>
        <source>Passwords must match</source>
        <translation>两次输入的密码必须一致</translation>
    </message>
    <message>
        <source>Paste the reset token from your email</source>
        <translation>粘贴邮件中的重置令牌</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Pause live updates</source>
        <translation>暂停实时更新</translation>
    </message>
    <message>
        <source>Pause protection</source>
        <translation>暂停防护</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Pausing protection</source>
        <translation>正在暂停防护</translation>
    </message>
    <message>
        <source>Pausing...</source>
        <translation>正在暂停…</translation>
    </message>
    <message>
        <source>Pending</source>
        <translation>等待中</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>PIN changed successfully!</source>
        <translation>PIN 已成功更改！</translation>
    </message>
    <message>
        <source>PIN must be 4-8 digits</source>
        <translation>PIN 必须为 4-8 位数字</translation>
    </message>
    <message>
        <source>PINs don't match</source>
        <translation>两次输入的 PIN 不一致</translation>
    </message>
    <message>
        <source>PINs match</source>
        <translation>PIN 一致</translation>
    </message>
    <message>
        <source>Piracy</source>
        <translation>盗版</translation>
    </message>
    <message>
        <source>Please approve the Content Filter Extension in the authentication dialog.</source>
        <translation>请在认证对话框中批准内容过滤扩展。</translation>
    </message>
    <message>
        <source>Please approve the DNS Proxy Extension in the authentication dialog.</source>
        <translation>请在认证对话框中批准 DNS 代理扩展。</translation>
    </message>
    <message>
        <source>Please choose a data region to continue.</source>
        <translation>请选择数据地区以继续。</translation>
    </message>
    <message>
        <source>Please choose a valid data region.</source>
        <translation>请选择有效的数据地区。</translation>
    </message>
    <message>
        <source>Please enable the Content Filter in the authentication dialog.</source>
        <translation>请在认证对话框中启用内容过滤。</translation>
    </message>
    <message>
        <source>Please enter a valid email address</source>
        <translation>请输入有效的邮箱地址</translation>
    </message>
    <message>
        <source>Please select a data region</source>
        <translation>请选择数据地区</translation>
    </message>
    <message>
        <source>Please sign in to manage devices.</source>
        <translation>请登录以管理设备。</translation>
    </message>
    <message>
        <source>Pop-up Ads</source>
        <translation>弹出式广告</translation>
    </message>
    <message>
        <source>Powers embedded LinkedIn content and Sign in with LinkedIn, and tracks it.</source>
        <translation>支持嵌入的 LinkedIn 内容和“通过 LinkedIn 登录”，同时也会跟踪它们。</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>准备中</translation>
    </message>
    <message>
        <source>Present</source>
        <translation>存在</translation>
    </message>
    <message>
        <source>Pressed</source>
        <translation>按下</translation>
    </message>
    <message>
        <source>Prevent DNS filter bypasses</source>
        <translation>防止绕过 DNS 过滤</translation>
    </message>
    <message>
        <source>Primary</source>
        <translation>主要</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>隐私政策</translation>
    </message>
    <message>
        <source>Pro</source>
        <translation>Pro</translation>
    </message>
    <message>
        <source>Pro Protection</source>
        <translation>Pro 防护</translation>
    </message>
    <message>
        <source>Pro++</source>
        <translation>Pro++</translation>
    </message>
    <message>
        <source>Pro++ Protection</source>
        <translation>Pro++ 防护</translation>
    </message>
    <message>
        <source>Process %1</source>
        <translation>进程 %1</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>正在处理…</translation>
    </message>
    <message>
        <source>Product Updates</source>
        <translation>产品动态</translation>
    </message>
    <message>
        <source>Protect settings with a PIN</source>
        <translation>用 PIN 码保护设置</translation>
    </message>
    <message>
        <source>Protected</source>
        <translation>受保护</translation>
    </message>
    <message>
        <source>Protected names are always allowed</source>
        <translation>受保护的名称始终允许</translation>
    </message>
    <message>
        <source>Protected Settings</source>
        <translation>受保护的设置</translation>
    </message>
    <message>
        <source>Protecting you from %@ domains.</source>
        <translation>正在为你防护 %@ 个域名。</translation>
    </message>
    <message>
        <source>Protection</source>
        <translation>防护</translation>
    </message>
    <message>
        <source>Protection Active</source>
        <translation>防护已启用</translation>
    </message>
    <message>
        <source>Protection Changes</source>
        <translation>防护变化</translation>
    </message>
    <message>
        <source>Protection Enabled</source>
        <translation>防护已开启</translation>
    </message>
    <message>
        <source>Protection is enabled. Click to pause.</source>
        <translation>防护已启用。点击即可暂停。</translation>
    </message>
    <message>
        <source>Protection is not working now, and quitting leaves it so. Open Ferrow again to repair it.</source>
        <translation>保护现在未在工作，退出后仍将如此。请再次打开 Ferrow 进行修复。</translation>
    </message>
    <message>
        <source>Protection is paused until the set-up is complete. Click to set up.</source>
        <translation>防护已暂停，完成设置后才会开始。点击进行设置。</translation>
    </message>
    <message>
        <source>Protection is paused. Click to resume.</source>
        <translation>防护已暂停。点击即可恢复。</translation>
    </message>
    <message>
        <source>Protection Level</source>
        <translation>防护级别</translation>
    </message>
    <message>
        <source>Protection Locked</source>
        <translation>防护已锁定</translation>
    </message>
    <message>
        <source>Protection Not Changed</source>
        <translation>防护未更改</translation>
    </message>
    <message>
        <source>Protection Paused</source>
        <translation>防护已暂停</translation>
    </message>
    <message>
        <source>Protection paused. Your DNS queries are no longer filtered.</source>
        <translation>防护已暂停。你的 DNS 查询不再被过滤。</translation>
    </message>
    <message>
        <source>Protection Starting</source>
        <translation>防护正在启动</translation>
    </message>
    <message>
        <source>Protection starting</source>
        <translation>防护正在启动</translation>
    </message>
    <message>
        <source>Protection starts once Ferrow's set-up is complete.</source>
        <translation>Ferrow 设置完成后即开始防护。</translation>
    </message>
    <message>
        <source>Protection starts when the first blocklist download completes.</source>
        <translation>首次下载拦截列表完成后，防护即会开始。</translation>
    </message>
    <message>
        <source>Protection Statistics</source>
        <translation>防护统计</translation>
    </message>
    <message>
        <source>Protection stays on: the DNS proxy and the content filter keep running as system services.</source>
        <translation>保护仍然开启：DNS 代理和内容过滤器会作为系统服务继续运行。</translation>
    </message>
    <message>
        <source>Protection stays paused: quitting does not switch it back on. Open Ferrow again to enable it.</source>
        <translation>保护仍然暂停：退出不会重新开启它。请再次打开 Ferrow 以启用保护。</translation>
    </message>
    <message>
        <source>Protection toggle is locked by parental controls.</source>
        <translation>防护开关已被家长控制锁定。</translation>
    </message>
    <message>
        <source>Protection Unavailable</source>
        <translation>防护不可用</translation>
    </message>
    <message>
        <source>Protection unavailable. Open Ferrow to set up.</source>
        <translation>防护不可用。请打开 Ferrow 进行设置。</translation>
    </message>
    <message>
        <source>Protection Updated</source>
        <translation>防护已更新</translation>
    </message>
    <message>
        <source>Protects you from malware and phishing</source>
        <translation>保护你免受恶意软件和网络钓鱼侵害</translation>
    </message>
    <message>
        <source>Queries will appear when protection is active</source>
        <translation>防护启用后将在此显示查询</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Quit Disabled (Always-On Mode)</source>
        <translation>无法退出（常开模式）</translation>
    </message>
    <message>
        <source>Quit Ferrow</source>
        <translation>退出 Ferrow</translation>
    </message>
    <message>
        <source>Quit Ferrow?</source>
        <translation>要退出 Ferrow 吗？</translation>
    </message>
    <message>
        <source>Quit Locked (Parental Controls)</source>
        <translation>无法退出（家长控制已锁定）</translation>
    </message>
    <message>
        <source>Quit Protection</source>
        <translation>退出确认</translation>
    </message>
    <message>
        <source>Quitting switches protection back on: a trusted Wi-Fi network pauses it only while Ferrow runs.</source>
        <translation>退出会重新开启保护：受信任的 Wi-Fi 网络仅在 Ferrow 运行时暂停保护。</translation>
    </message>
    <message>
        <source>Re-enter new PIN</source>
        <translation>再次输入新 PIN</translation>
    </message>
    <message>
        <source>Re-enter PIN</source>
        <translation>再次输入 PIN</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>Ready to install</source>
        <translation>可以安装</translation>
    </message>
    <message>
        <source>Ready to verify</source>
        <translation>可以验证</translation>
    </message>
    <message>
        <source>Receive emails about new features and improvements</source>
        <translation>接收有关新功能和改进的邮件</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>已接收</translation>
    </message>
    <message>
        <source>Recommended</source>
        <translation>推荐</translation>
    </message>
    <message>
        <source>Recommended option</source>
        <translation>推荐选项</translation>
    </message>
    <message>
        <source>Reconnecting to Your Account</source>
        <translation>正在重新连接你的账户</translation>
    </message>
    <message>
        <source>Refresh blocklist now</source>
        <translation>立即刷新拦截列表</translation>
    </message>
    <message>
        <source>Refresh status</source>
        <translation>刷新状态</translation>
    </message>
    <message>
        <source>Refresh Token</source>
        <translation>刷新令牌</translation>
    </message>
    <message>
        <source>Refreshed successfully</source>
        <translation>刷新成功</translation>
    </message>
    <message>
        <source>Refreshed — expires %1</source>
        <translation>已刷新 — %1 过期</translation>
    </message>
    <message>
        <source>refreshToken, pendingRefreshToken from the keyring</source>
        <translation>密钥环中的 refreshToken、pendingRefreshToken</translation>
    </message>
    <message>
        <source>Registered Passkeys</source>
        <translation>已注册的通行密钥</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>稍后提醒我</translation>
    </message>
    <message>
        <source>Remove Device</source>
        <translation>移除设备</translation>
    </message>
    <message>
        <source>Remove Device?</source>
        <translation>要移除设备吗？</translation>
    </message>
    <message>
        <source>Remove Domain</source>
        <translation>移除域名</translation>
    </message>
    <message>
        <source>Remove Network</source>
        <translation>移除网络</translation>
    </message>
    <message>
        <source>Remove This Device?</source>
        <translation>要移除这台设备吗？</translation>
    </message>
    <message>
        <source>Removing...</source>
        <translation>正在移除…</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Rename Device</source>
        <translation>重命名设备</translation>
    </message>
    <message>
        <source>Rename Passkey</source>
        <translation>重命名通行密钥</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>修复</translation>
    </message>
    <message>
        <source>Repair protection</source>
        <translation>修复保护</translation>
    </message>
    <message>
        <source>Repair Setup</source>
        <translation>修复设置</translation>
    </message>
    <message>
        <source>Request password reset email</source>
        <translation>请求密码重置邮件</translation>
    </message>
    <message>
        <source>Requirements</source>
        <translation>要求</translation>
    </message>
    <message>
        <source>Resend in %llds</source>
        <translation>%lld 秒后可重新发送</translation>
    </message>
    <message>
        <source>Resend Verification Email</source>
        <translation>重新发送验证邮件</translation>
    </message>
    <message>
        <source>Reset &amp; Go to Home</source>
        <translation>重置并返回主页</translation>
    </message>
    <message>
        <source>Reset Passkey Promotion</source>
        <translation>重置通行密钥推广</translation>
    </message>
    <message>
        <source>Reset Password</source>
        <translation>重置密码</translation>
    </message>
    <message>
        <source>Reset the onboarding tour and contextual tips to replay the full first-time user experience.</source>
        <translation>重置新手引导和情境提示，以重新体验完整的首次使用流程。</translation>
    </message>
    <message>
        <source>Reset the passkey setup promotion state to re-show the post-registration prompt and signed-in nag banner.</source>
        <translation>重置通行密钥设置推广状态，以重新显示注册后的提示和登录后的提醒横幅。</translation>
    </message>
    <message>
        <source>Reset Token</source>
        <translation>重置令牌</translation>
    </message>
    <message>
        <source>Resetting...</source>
        <translation>正在重置…</translation>
    </message>
    <message>
        <source>Resource not found.</source>
        <translation>未找到资源。</translation>
    </message>
    <message>
        <source>Restoring session</source>
        <translation>正在恢复会话</translation>
    </message>
    <message>
        <source>Restricted</source>
        <translation>受限</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>Resume live updates</source>
        <translation>恢复实时更新</translation>
    </message>
    <message>
        <source>Resume Protection</source>
        <translation>恢复防护</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Retry Now</source>
        <translation>立即重试</translation>
    </message>
    <message>
        <source>Roku Tracking</source>
        <translation>Roku 跟踪</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>Samsung Tracking</source>
        <translation>Samsung 跟踪</translation>
    </message>
    <message>
        <source>Save Changes</source>
        <translation>保存更改</translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation>正在保存…</translation>
    </message>
    <message>
        <source>Scanning for nearby Wi-Fi networks…</source>
        <translation>正在扫描附近的 Wi-Fi 网络…</translation>
    </message>
    <message>
        <source>Search domains...</source>
        <translation>搜索域名…</translation>
    </message>
    <message>
        <source>Searching the query log…</source>
        <translation>正在搜索查询日志…</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>正在搜索…</translation>
    </message>
    <message>
        <source>Secondary</source>
        <translation>次要</translation>
    </message>
    <message>
        <source>Secondary text</source>
        <translation>次要文本</translation>
    </message>
    <message>
        <source>Secure your account</source>
        <translation>保护你的账户</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>安全</translation>
    </message>
    <message>
        <source>Security Threats</source>
        <translation>安全威胁</translation>
    </message>
    <message>
        <source>See how many threats Ferrow has blocked today. Click for detailed statistics.</source>
        <translation>查看 Ferrow 今天拦截了多少威胁。点击可查看详细统计。</translation>
    </message>
    <message>
        <source>Select a data region</source>
        <translation>选择数据地区</translation>
    </message>
    <message>
        <source>Select a region...</source>
        <translation>选择地区…</translation>
    </message>
    <message>
        <source>Send Reset Link</source>
        <translation>发送重置链接</translation>
    </message>
    <message>
        <source>Sending...</source>
        <translation>正在发送…</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>已发送</translation>
    </message>
    <message>
        <source>Server temporarily unavailable</source>
        <translation>服务器暂时不可用</translation>
    </message>
    <message>
        <source>Session expired. Please sign in again.</source>
        <translation>会话已过期。请重新登录。</translation>
    </message>
    <message>
        <source>Session refresh pending</source>
        <translation>等待刷新会话</translation>
    </message>
    <message>
        <source>Session restore pending</source>
        <translation>等待恢复会话</translation>
    </message>
    <message>
        <source>Session State</source>
        <translation>会话状态</translation>
    </message>
    <message>
        <source>Set Up</source>
        <translation>开始设置</translation>
    </message>
    <message>
        <source>Set Up Passkey</source>
        <translation>设置通行密钥</translation>
    </message>
    <message>
        <source>Set Up PIN</source>
        <translation>设置 PIN</translation>
    </message>
    <message>
        <source>Set up protection</source>
        <translation>设置防护</translation>
    </message>
    <message>
        <source>Set Up Protection…</source>
        <translation>设置防护…</translation>
    </message>
    <message>
        <source>Setting Up...</source>
        <translation>正在设置…</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Settings are locked. Click to unlock with your PIN.</source>
        <translation>设置已锁定。点击并输入 PIN 即可解锁。</translation>
    </message>
    <message>
        <source>Settings are locked. Unlock parental controls to make changes.</source>
        <translation>设置已锁定。请先解锁家长控制再进行更改。</translation>
    </message>
    <message>
        <source>Settings are protected with a PIN</source>
        <translation>设置已受 PIN 码保护</translation>
    </message>
    <message>
        <source>Settings Locked</source>
        <translation>设置已锁定</translation>
    </message>
    <message>
        <source>Settings locked</source>
        <translation>设置已锁定</translation>
    </message>
    <message>
        <source>Settings PIN</source>
        <translation>设置 PIN 码</translation>
    </message>
    <message>
        <source>Settings Unlocked</source>
        <translation>设置已解锁</translation>
    </message>
    <message>
        <source>Settings unlocked</source>
        <translation>设置已解锁</translation>
    </message>
    <message>
        <source>Show addresses (%1)</source>
        <translation>显示地址 (%1)</translation>
    </message>
    <message>
        <source>Show All Queries</source>
        <translation>显示所有查询</translation>
    </message>
    <message>
        <source>Show Categories and Logs in the sidebar</source>
        <translation>在侧边栏中显示类别和日志</translation>
    </message>
    <message>
        <source>Showing %d of %d entries</source>
        <translation>显示 %d 条，共 %d 条</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Sign in faster with a passkey</source>
        <translation>使用通行密钥更快登录</translation>
    </message>
    <message>
        <source>Sign in securely with a passkey. Passkeys are kept in this computer's keyring.</source>
        <translation>使用通行密钥安全登录。通行密钥保存在这台电脑的密钥环中。</translation>
    </message>
    <message>
        <source>Sign In to Ferrow</source>
        <translation>登录 Ferrow</translation>
    </message>
    <message>
        <source>Sign in to your account</source>
        <translation>登录你的账户</translation>
    </message>
    <message>
        <source>Sign in with a passkey on this computer</source>
        <translation>在这台电脑上使用通行密钥登录</translation>
    </message>
    <message>
        <source>Sign In with Email</source>
        <translation>使用邮箱登录</translation>
    </message>
    <message>
        <source>Sign in with one confirmation</source>
        <translation>一次确认即可登录</translation>
    </message>
    <message>
        <source>Sign In with Passkey</source>
        <translation>使用通行密钥登录</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>已登录为 %1</translation>
    </message>
    <message>
        <source>Signing In...</source>
        <translation>正在登录…</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>Skip for now</source>
        <translation>暂时跳过</translation>
    </message>
    <message>
        <source>Snapchat</source>
        <translation>Snapchat</translation>
    </message>
    <message>
        <source>Social Media</source>
        <translation>社交媒体</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>软件更新</translation>
    </message>
    <message>
        <source>Some components need attention. Repair Setup</source>
        <translation>部分组件需要处理。修复设置</translation>
    </message>
    <message>
        <source>Something went wrong. Please try again.</source>
        <translation>出了点问题，请重试。</translation>
    </message>
    <message>
        <source>Standard blocking - good balance of protection</source>
        <translation>标准拦截 - 防护均衡</translation>
    </message>
    <message>
        <source>Standard Categories</source>
        <translation>标准类别</translation>
    </message>
    <message>
        <source>Standard threat protection - balanced coverage</source>
        <translation>标准威胁防护 - 覆盖均衡</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>待命</translation>
    </message>
    <message>
        <source>Start Ferrow automatically when you log in</source>
        <translation>登录时自动启动 Ferrow</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>启动中</translation>
    </message>
    <message>
        <source>Startup</source>
        <translation>启动</translation>
    </message>
    <message>
        <source>State</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>States</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Statistics Need Group Membership</source>
        <translation>统计信息需要组成员身份</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Step %d of %d</source>
        <translation>第 %d 步，共 %d 步</translation>
    </message>
    <message>
        <source>Step 2 of 3</source>
        <translation>第 2 步，共 3 步</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>正在停止</translation>
    </message>
    <message>
        <source>Strong</source>
        <translation>强</translation>
    </message>
    <message>
        <source>Stronger Protection</source>
        <translation>更强的防护</translation>
    </message>
    <message>
        <source>Suspicious Domains</source>
        <translation>可疑域名</translation>
    </message>
    <message>
        <source>System Default</source>
        <translation>系统默认</translation>
    </message>
    <message>
        <source>System Services</source>
        <translation>系统服务</translation>
    </message>
    <message>
        <source>System-wide logging verbosity</source>
        <translation>系统范围的日志详细程度</translation>
    </message>
    <message>
        <source>Terms of Service</source>
        <translation>服务条款</translation>
    </message>
    <message>
        <source>Tertiary text</source>
        <translation>第三级文本</translation>
    </message>
    <message>
        <source>The administrator's approval was not given.</source>
        <translation>未获得管理员批准。</translation>
    </message>
    <message>
        <source>The blocklist could not be saved.</source>
        <translation>无法保存拦截列表。</translation>
    </message>
    <message>
        <source>The blocklist download failed. Ferrow keeps retrying.</source>
        <translation>拦截列表下载失败。Ferrow 会继续重试。</translation>
    </message>
    <message>
        <source>The blocklist manager went away</source>
        <translation>拦截列表管理器已断开</translation>
    </message>
    <message>
        <source>The compiled DNS blocklist distributed with this application is licensed under GPL-3.0. Its corresponding source code, the v4tool compiler, is available at ferrow.app/source/v4tool.</source>
        <translation>随此应用分发的已编译 DNS 拦截列表采用 GPL-3.0 许可。其对应源代码（即 v4tool 编译器）可从 ferrow.app/source/v4tool 获取。</translation>
    </message>
    <message>
        <source>The content filter could not be enabled</source>
        <translation>无法启用内容过滤器</translation>
    </message>
    <message>
        <source>The Content Filter Extension could not be enabled</source>
        <translation>无法启用内容过滤扩展</translation>
    </message>
    <message>
        <source>The daemon cannot be reached</source>
        <translation>无法连接到守护进程</translation>
    </message>
    <message>
        <source>The disk is full.</source>
        <translation>磁盘已满。</translation>
    </message>
    <message>
        <source>The disk is read-only.</source>
        <translation>磁盘为只读。</translation>
    </message>
    <message>
        <source>The DNS proxy did not start.</source>
        <translation>DNS 代理未能启动。</translation>
    </message>
    <message>
        <source>The DNS Proxy Extension could not be enabled</source>
        <translation>无法启用 DNS 代理扩展</translation>
    </message>
    <message>
        <source>The DNS Proxy Extension intercepts and filters DNS requests to block ads and trackers.</source>
        <translation>DNS 代理扩展会拦截并过滤 DNS 请求，以拦截广告和跟踪器。</translation>
    </message>
    <message>
        <source>The DNS proxy is not answering</source>
        <translation>DNS 代理没有响应</translation>
    </message>
    <message>
        <source>The DNS proxy is not answering. Repair it in Settings.</source>
        <translation>DNS 代理没有响应。请在设置中修复。</translation>
    </message>
    <message>
        <source>The DNS proxy is not installed</source>
        <translation>DNS 代理未安装</translation>
    </message>
    <message>
        <source>The DNS proxy is not installed. Repair it in Settings.</source>
        <translation>DNS 代理未安装。请在设置中修复。</translation>
    </message>
    <message>
        <source>The DNS proxy is not running</source>
        <translation>DNS 代理未在运行</translation>
    </message>
    <message>
        <source>The DNS proxy is not running. Repair it in Settings.</source>
        <translation>DNS 代理未在运行。请在设置中修复。</translation>
    </message>
    <message>
        <source>The DNS proxy is starting.</source>
        <translation>DNS 代理正在启动。</translation>
    </message>
    <message>
        <source>The DNS proxy waits for an administrator's approval.</source>
        <translation>DNS 代理正在等待管理员批准。</translation>
    </message>
    <message>
        <source>The domain name is longer than 253 characters</source>
        <translation>域名长度超过 253 个字符</translation>
    </message>
    <message>
        <source>The download server answered with an error.</source>
        <translation>下载服务器返回了错误。</translation>
    </message>
    <message>
        <source>The download server could not be reached.</source>
        <translation>无法连接到下载服务器。</translation>
    </message>
    <message>
        <source>The downloaded blocklist was damaged.</source>
        <translation>下载的拦截列表已损坏。</translation>
    </message>
    <message>
        <source>The extension approval timed out. Please try again and click "Authenticate" instead of "Cancel".</source>
        <translation>扩展批准已超时。请重试，并点击“认证”而不是“取消”。</translation>
    </message>
    <message>
        <source>The extension could not be enabled. Please try again and click "Authenticate" instead of "Cancel".</source>
        <translation>无法启用扩展。请重试，并点击“认证”而不是“取消”。</translation>
    </message>
    <message>
        <source>The file could not be removed.</source>
        <translation>无法删除文件。</translation>
    </message>
    <message>
        <source>The file could not be written.</source>
        <translation>无法写入文件。</translation>
    </message>
    <message>
        <source>The folder could not be created.</source>
        <translation>无法创建文件夹。</translation>
    </message>
    <message>
        <source>The keyring did not store it, so you will be signed out when Ferrow quits.</source>
        <translation>密钥环未能保存登录信息，因此 Ferrow 退出时你将被注销。</translation>
    </message>
    <message>
        <source>The keyring that holds your sign-in is locked. Unlock it to reach your account.</source>
        <translation>保存你登录信息的密钥环已锁定。请解锁以访问你的账户。</translation>
    </message>
    <message>
        <source>The server returned an invalid passkey challenge.</source>
        <translation>服务器返回了无效的通行密钥质询。</translation>
    </message>
    <message>
        <source>The state of the DNS proxy could not be read. Repair it in Settings.</source>
        <translation>无法读取 DNS 代理的状态。请在设置中修复。</translation>
    </message>
    <message>
        <source>The symbol font of the application's screens, from the Debian package fonts-material-design-icons-iconfont.</source>
        <translation>应用界面所用的符号字体，来自 Debian 软件包 fonts-material-design-icons-iconfont。</translation>
    </message>
    <message>
        <source>The user's service manager did not answer.</source>
        <translation>用户的服务管理器没有响应。</translation>
    </message>
    <message>
        <source>The user's service manager refused the change.</source>
        <translation>用户的服务管理器拒绝了此更改。</translation>
    </message>
    <message>
        <source>The whole preferences.json file (nuclear option)</source>
        <translation>整个 preferences.json 文件（终极选项）</translation>
    </message>
    <message>
        <source>These names are on the blocklist because they carry tracking. They also carry features you may want. Turning one on allows it at every ad and tracker level. A category you block, such as Social Media, still blocks it.</source>
        <translation>这些名称因带有跟踪而被列入拦截列表，但它们也提供你可能需要的功能。开启其中一项后，在所有广告和跟踪器级别都会允许它。你拦截的类别（例如社交媒体）仍会拦截它。</translation>
    </message>
    <message>
        <source>This computer</source>
        <translation>这台电脑</translation>
    </message>
    <message>
        <source>This computer is no longer on the access point shown. Check the one it is on and confirm again.</source>
        <translation>此电脑已不在所显示的接入点上。请检查当前的接入点后再次确认。</translation>
    </message>
    <message>
        <source>This computer is on access point %1, not confirmed. A hotspot can carry the same name: confirm only your network's own.</source>
        <translation>此电脑连接在未确认的接入点 %1 上。热点可能使用相同的名称：请只确认您自己网络的接入点。</translation>
    </message>
    <message>
        <source>This desktop runs no notification server: Ferrow's notifications are not shown.</source>
        <translation>此桌面没有运行通知服务器：Ferrow 的通知不会显示。</translation>
    </message>
    <message>
        <source>This Device</source>
        <translation>本设备</translation>
    </message>
    <message>
        <source>This helps you identify devices in your account</source>
        <translation>这有助于你在账户中识别设备</translation>
    </message>
    <message>
        <source>This helps you identify passkeys in your account</source>
        <translation>这有助于你在账户中识别通行密钥</translation>
    </message>
    <message>
        <source>This level blocks tracking aggressively, which also breaks features like Instagram and Facebook comments. A short list of those addresses is allowed so they keep working. Review it under Settings › Exceptions.</source>
        <translation>此级别会积极拦截跟踪，这也会导致 Instagram 和 Facebook 评论等功能失效。为保证这些功能正常使用，我们允许了一小部分相关地址。你可以在“设置 › 例外”中查看。</translation>
    </message>
    <message>
        <source>This link has expired. Please request a new one.</source>
        <translation>此链接已过期。请重新获取。</translation>
    </message>
    <message>
        <source>This network is already trusted</source>
        <translation>此网络已受信任</translation>
    </message>
    <message>
        <source>This PIN will be required to change filtering settings. Make sure to remember it!</source>
        <translation>更改过滤设置时需要输入此 PIN。请务必牢记！</translation>
    </message>
    <message>
        <source>This step could not be completed</source>
        <translation>此步骤无法完成</translation>
    </message>
    <message>
        <source>This will clear: %1</source>
        <translation>将清除：%1</translation>
    </message>
    <message>
        <source>This will disable DNS filtering and remove the DNS proxy and content filter services.</source>
        <translation>这将停用 DNS 过滤并移除 DNS 代理和内容过滤服务。</translation>
    </message>
    <message>
        <source>This will schedule your account for deletion. After 30 days, all account data will be permanently removed. This action cannot be undone.</source>
        <translation>你的账户将被安排删除。30 天后，所有账户数据将被永久删除。此操作无法撤销。</translation>
    </message>
    <message>
        <source>This window stays open until Ferrow's set-up is complete. To quit Ferrow, choose "Quit Ferrow" in the menu of its tray icon.</source>
        <translation>在 Ferrow 设置完成之前，此窗口会保持打开。要退出 Ferrow，请在其托盘图标的菜单中选择“退出 Ferrow”。</translation>
    </message>
    <message>
        <source>This window stays open until Ferrow's set-up is complete. Without a tray icon, closing it asks whether to quit Ferrow.</source>
        <translation>在 Ferrow 设置完成之前，此窗口会保持打开。没有托盘图标时，关闭它会询问是否退出 Ferrow。</translation>
    </message>
    <message>
        <source>This window will close automatically...</source>
        <translation>此窗口将自动关闭…</translation>
    </message>
    <message>
        <source>Threat Intelligence</source>
        <translation>威胁情报</translation>
    </message>
    <message>
        <source>Threats &amp; Malware</source>
        <translation>威胁与恶意软件</translation>
    </message>
    <message>
        <source>TI (Medium)</source>
        <translation>威胁情报（中等）</translation>
    </message>
    <message>
        <source>TI (Mini)</source>
        <translation>威胁情报（精简）</translation>
    </message>
    <message>
        <source>TikTok</source>
        <translation>TikTok</translation>
    </message>
    <message>
        <source>TikTok Extended</source>
        <translation>TikTok 扩展</translation>
    </message>
    <message>
        <source>times</source>
        <translation>次</translation>
    </message>
    <message>
        <source>To confirm: until it is confirmed on this network, it is not trusted while parental controls are locked.</source>
        <translation>待确认：在此网络上确认之前，家长控制锁定时它不受信任。</translation>
    </message>
    <message>
        <source>To keep apps from being removed, give the child an account without administrator rights.</source>
        <translation>为防止应用被移除，请为孩子设置一个没有管理员权限的账户。</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今天</translation>
    </message>
    <message>
        <source>Toggle DNS filtering on or off. When active, Ferrow blocks threats at the network level.</source>
        <translation>开启或关闭 DNS 过滤。启用后，Ferrow 会在网络层面拦截威胁。</translation>
    </message>
    <message>
        <source>Toggle to receive product update emails</source>
        <translation>切换以接收产品更新邮件</translation>
    </message>
    <message>
        <source>Toggles DNS filtering protection on or off</source>
        <translation>开启或关闭 DNS 过滤防护</translation>
    </message>
    <message>
        <source>Token Refresh</source>
        <translation>令牌刷新</translation>
    </message>
    <message>
        <source>tomorrow</source>
        <translation>明天</translation>
    </message>
    <message>
        <source>Too many attempts. Please request a new code.</source>
        <translation>尝试次数过多。请重新获取验证码。</translation>
    </message>
    <message>
        <source>Too many incorrect PIN attempts. Try again in %d seconds.</source>
        <translation>PIN 错误次数过多。请在 %d 秒后重试。</translation>
    </message>
    <message>
        <source>Too many sign-in attempts. Your account is temporarily locked.</source>
        <translation>登录尝试次数过多。你的账户已被暂时锁定。</translation>
    </message>
    <message>
        <source>Top Blocked Domains</source>
        <translation>拦截最多的域名</translation>
    </message>
    <message>
        <source>Total Today</source>
        <translation>今日总计</translation>
    </message>
    <message>
        <source>Track Blocked Threats</source>
        <translation>追踪已拦截的威胁</translation>
    </message>
    <message>
        <source>Tray Icon</source>
        <translation>托盘图标</translation>
    </message>
    <message>
        <source>Trust</source>
        <translation>信任</translation>
    </message>
    <message>
        <source>Trusted</source>
        <translation>已信任</translation>
    </message>
    <message>
        <source>Trusted Network</source>
        <translation>受信任网络</translation>
    </message>
    <message>
        <source>Trusted Networks</source>
        <translation>受信任网络</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>再试一次</translation>
    </message>
    <message>
        <source>Try again in</source>
        <translation>重试倒计时</translation>
    </message>
    <message>
        <source>Twitter / X</source>
        <translation>Twitter / X</translation>
    </message>
    <message>
        <source>Ultimate</source>
        <translation>终极</translation>
    </message>
    <message>
        <source>Ultimate Protection</source>
        <translation>终极防护</translation>
    </message>
    <message>
        <source>Unable to reach server</source>
        <translation>无法连接到服务器</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>不可用</translation>
    </message>
    <message>
        <source>Unfiltered</source>
        <translation>不过滤</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>卸载</translation>
    </message>
    <message>
        <source>Uninstall Failed</source>
        <translation>卸载失败</translation>
    </message>
    <message>
        <source>Uninstall Ferrow...</source>
        <translation>卸载 Ferrow…</translation>
    </message>
    <message>
        <source>Uninstall Ferrow?</source>
        <translation>要卸载 Ferrow 吗？</translation>
    </message>
    <message>
        <source>Uninstall is already in progress</source>
        <translation>卸载已在进行中</translation>
    </message>
    <message>
        <source>Uninstall is not available while Parental Controls are locked</source>
        <translation>家长控制锁定期间无法卸载</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>美国</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Unknown (initializing)</source>
        <translation>未知（正在初始化）</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>解锁</translation>
    </message>
    <message>
        <source>Unlock Keyring</source>
        <translation>解锁密钥环</translation>
    </message>
    <message>
        <source>Unlock parental controls to change</source>
        <translation>解锁家长控制以进行更改</translation>
    </message>
    <message>
        <source>Unlock Settings</source>
        <translation>解锁设置</translation>
    </message>
    <message>
        <source>Unlock the settings with your PIN, then click Enable to resume protection</source>
        <translation>请先用 PIN 解锁设置，然后点击“启用”以恢复防护</translation>
    </message>
    <message>
        <source>Unlocked</source>
        <translation>已解锁</translation>
    </message>
    <message>
        <source>Unsafe Search</source>
        <translation>不安全搜索</translation>
    </message>
    <message>
        <source>Until you open Ferrow again, it shows no notifications, and trusted Wi-Fi networks do not pause filtering.</source>
        <translation>在你再次打开 Ferrow 之前，它不会显示通知，受信任的 Wi-Fi 网络也不会暂停过滤。</translation>
    </message>
    <message>
        <source>Until you open Ferrow again, it shows no tray icon or notifications, and trusted Wi-Fi networks do not pause filtering.</source>
        <translation>在你再次打开 Ferrow 之前，它不会显示托盘图标或通知，受信任的 Wi-Fi 网络也不会暂停过滤。</translation>
    </message>
    <message>
        <source>Unverified</source>
        <translation>未验证</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>已是最新</translation>
    </message>
    <message>
        <source>Update available, version %1, ready to install</source>
        <translation>有可用更新，版本 %1，可以安装</translation>
    </message>
    <message>
        <source>Update Available: v%1</source>
        <translation>有可用更新：v%1</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>更新失败</translation>
    </message>
    <message>
        <source>Updated %@</source>
        <translation>%@更新</translation>
    </message>
    <message>
        <source>Updated %@ ago</source>
        <translation>%@前更新</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Updating blocklist… %d%%</source>
        <translation>正在更新拦截列表… %d%%</translation>
    </message>
    <message>
        <source>URL Shorteners</source>
        <translation>短网址</translation>
    </message>
    <message>
        <source>Use a standard user account</source>
        <translation>使用标准用户账户</translation>
    </message>
    <message>
        <source>Use default rules</source>
        <translation>使用默认规则</translation>
    </message>
    <message>
        <source>Used by other sites to sign you in, and by Meta to track you across them.</source>
        <translation>其他网站用它让你登录，Meta 也借此在这些网站之间跟踪你。</translation>
    </message>
    <message>
        <source>Uses a passkey stored on this computer</source>
        <translation>使用存储在这台电脑上的通行密钥</translation>
    </message>
    <message>
        <source>Uses your global protection settings</source>
        <translation>使用你的全局防护设置</translation>
    </message>
    <message>
        <source>Using cached data - reconnecting in background</source>
        <translation>正在使用缓存数据 - 正在后台重新连接</translation>
    </message>
    <message>
        <source>V3 (fallback)</source>
        <translation>V3（备用）</translation>
    </message>
    <message>
        <source>V3 (legacy)</source>
        <translation>V3（旧版）</translation>
    </message>
    <message>
        <source>V4 (default)</source>
        <translation>V4（默认）</translation>
    </message>
    <message>
        <source>V4 build</source>
        <translation>V4 构建</translation>
    </message>
    <message>
        <source>V4 only</source>
        <translation>仅限 V4</translation>
    </message>
    <message>
        <source>V4 published</source>
        <translation>V4 发布</translation>
    </message>
    <message>
        <source>Valid email address</source>
        <translation>有效的邮箱地址</translation>
    </message>
    <message>
        <source>Verbose</source>
        <translation>详细</translation>
    </message>
    <message>
        <source>Verification email sent!</source>
        <translation>验证邮件已发送！</translation>
    </message>
    <message>
        <source>Verified</source>
        <translation>已验证</translation>
    </message>
    <message>
        <source>verified</source>
        <translation>已验证</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>验证</translation>
    </message>
    <message>
        <source>Verify Email</source>
        <translation>验证邮箱</translation>
    </message>
    <message>
        <source>Verify your email to access all features</source>
        <translation>验证你的邮箱以使用全部功能</translation>
    </message>
    <message>
        <source>Verifying...</source>
        <translation>正在验证…</translation>
    </message>
    <message>
        <source>Version %1 is ready to install.</source>
        <translation>版本 %1 已可安装。</translation>
    </message>
    <message>
        <source>Version %@</source>
        <translation>版本 %@</translation>
    </message>
    <message>
        <source>Version %@ (%@)</source>
        <translation>版本 %@ (%@)</translation>
    </message>
    <message>
        <source>View and manage protected devices</source>
        <translation>查看和管理受保护的设备</translation>
    </message>
    <message>
        <source>View detailed blocking analytics, including per-category breakdowns.</source>
        <translation>查看详细的拦截分析，包括按类别的细分。</translation>
    </message>
    <message>
        <source>View details</source>
        <translation>查看详情</translation>
    </message>
    <message>
        <source>Waiting for changes...</source>
        <translation>等待更改…</translation>
    </message>
    <message>
        <source>Waiting for internet</source>
        <translation>正在等待网络连接</translation>
    </message>
    <message>
        <source>Waiting for internet to download the blocklist.</source>
        <translation>正在等待网络连接以下载拦截列表。</translation>
    </message>
    <message>
        <source>Waiting for keyring access</source>
        <translation>正在等待访问密钥环</translation>
    </message>
    <message>
        <source>Waiting for Network…</source>
        <translation>正在等待网络…</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Warnings and errors only.</source>
        <translation>仅警告和错误。</translation>
    </message>
    <message>
        <source>We couldn't verify this request. Please try again — if it keeps happening, contact support.</source>
        <translation>我们无法验证此请求。请重试；如果问题持续出现，请联系支持团队。</translation>
    </message>
    <message>
        <source>We'll only send occasional updates. You can change this anytime in Settings.</source>
        <translation>我们只会偶尔发送更新。你可以随时在设置中更改。</translation>
    </message>
    <message>
        <source>We're restoring your session. This may take a moment if the network is unavailable.</source>
        <translation>正在恢复你的会话。如果网络不可用，这可能需要一些时间。</translation>
    </message>
    <message>
        <source>We've sent a password reset link to %@. Follow the instructions to reset your password.</source>
        <translation>我们已将密码重置链接发送至 %@。请按照说明重置密码。</translation>
    </message>
    <message>
        <source>We've sent a verification code to</source>
        <translation>我们已将验证码发送至</translation>
    </message>
    <message>
        <source>Weak</source>
        <translation>弱</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>网站</translation>
    </message>
    <message>
        <source>Websites visited</source>
        <translation>访问过的网站</translation>
    </message>
    <message>
        <source>WebSocket is not connected</source>
        <translation>WebSocket 未连接</translation>
    </message>
    <message>
        <source>Welcome back to Ferrow</source>
        <translation>欢迎回到 Ferrow</translation>
    </message>
    <message>
        <source>Welcome Back!</source>
        <translation>欢迎回来！</translation>
    </message>
    <message>
        <source>Welcome to Ferrow. Check your email to verify your account.</source>
        <translation>欢迎使用 Ferrow。请查收邮件以验证你的账户。</translation>
    </message>
    <message>
        <source>What it does:</source>
        <translation>功能：</translation>
    </message>
    <message>
        <source>What Was Blocked</source>
        <translation>拦截内容</translation>
    </message>
    <message>
        <source>What would you like to keep?</source>
        <translation>你想保留哪些内容？</translation>
    </message>
    <message>
        <source>WhatsApp's API endpoint, which also reports usage to Meta.</source>
        <translation>WhatsApp 的 API 端点，也会向 Meta 报告使用情况。</translation>
    </message>
    <message>
        <source>When connected to a trusted network, Ferrow pauses DNS filtering and content blocking.</source>
        <translation>连接到受信任网络时，Ferrow 会暂停 DNS 过滤和内容拦截。</translation>
    </message>
    <message>
        <source>While parental controls are locked, a trusted network counts only on the access points confirmed with the PIN.</source>
        <translation>家长控制锁定时，受信任的网络仅在已用 PIN 确认的接入点上生效。</translation>
    </message>
    <message>
        <source>Whitelist</source>
        <translation>允许列表</translation>
    </message>
    <message>
        <source>Wi-Fi BSSID</source>
        <translation>Wi-Fi BSSID</translation>
    </message>
    <message>
        <source>Wi-Fi network detection is disabled. To use trusted networks, enable location access for Ferrow in System Settings.</source>
        <translation>Wi-Fi 网络检测已停用。要使用受信任网络，请在系统设置中为 Ferrow 启用位置访问。</translation>
    </message>
    <message>
        <source>Wi-Fi SSID</source>
        <translation>Wi-Fi SSID</translation>
    </message>
    <message>
        <source>Xiaomi Tracking</source>
        <translation>Xiaomi 跟踪</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>Yes (%1)</source>
        <translation>是（%1）</translation>
    </message>
    <message>
        <source>Yes (802.1X)</source>
        <translation>是（802.1X）</translation>
    </message>
    <message>
        <source>Yes (trusted network)</source>
        <translation>是（受信任网络）</translation>
    </message>
    <message>
        <source>yesterday</source>
        <translation>昨天</translation>
    </message>
    <message>
        <source>You appear to be offline. Please check your connection.</source>
        <translation>你似乎处于离线状态。请检查网络连接。</translation>
    </message>
    <message>
        <source>You are protected</source>
        <translation>你已受到保护</translation>
    </message>
    <message>
        <source>You can modify protected settings</source>
        <translation>你可以修改受保护的设置</translation>
    </message>
    <message>
        <source>You have successfully signed in to your account.</source>
        <translation>你已成功登录账户。</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve content filtering. Click "Authenticate" when prompted.</source>
        <translation>系统可能会要求你输入密码以批准内容过滤。出现提示时，请点击“认证”。</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve DNS filtering. Click "Authenticate" when prompted.</source>
        <translation>系统可能会要求你输入密码以批准 DNS 过滤。出现提示时，请点击“认证”。</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve this extension. Click "Authenticate" when prompted.</source>
        <translation>系统可能会要求你输入密码以批准此扩展。出现提示时，请点击“认证”。</translation>
    </message>
    <message>
        <source>You will be signed out.</source>
        <translation>你将退出登录。</translation>
    </message>
    <message>
        <source>You're All Set!</source>
        <translation>一切就绪！</translation>
    </message>
    <message>
        <source>You're Protected!</source>
        <translation>你已受到保护！</translation>
    </message>
    <message>
        <source>Your account waits until the keyring is unlocked — protection does not depend on it.</source>
        <translation>你的账户会等待密钥环解锁——防护不依赖于它。</translation>
    </message>
    <message>
        <source>Your data will be stored in the selected region for privacy compliance.</source>
        <translation>为符合隐私法规，你的数据将存储在所选地区。</translation>
    </message>
    <message>
        <source>Your Devices</source>
        <translation>你的设备</translation>
    </message>
    <message>
        <source>Your email has been verified successfully. You now have full access to all features.</source>
        <translation>你的邮箱已成功验证，现在可以使用全部功能。</translation>
    </message>
    <message>
        <source>Your email verification waits on the Account page.</source>
        <translation>邮箱验证正在“账户”页面等你完成。</translation>
    </message>
    <message>
        <source>Your passkey has been set up successfully.</source>
        <translation>你的通行密钥已设置成功。</translation>
    </message>
    <message>
        <source>Your password has been reset successfully. You can now sign in with your new password.</source>
        <translation>你的密码已重置成功，现在可以使用新密码登录。</translation>
    </message>
    <message>
        <source>Your protection is still active</source>
        <translation>你的防护仍然有效</translation>
    </message>
    <message>
        <source>Your session has expired. Please sign in again.</source>
        <translation>你的会话已过期。请重新登录。</translation>
    </message>
    <message>
        <source>Your sign-in will not be kept</source>
        <translation>你的登录状态不会被保留</translation>
    </message>
    <message>
        <source>~30K domains</source>
        <translation>约 3 万个域名</translation>
    </message>
</context>
</TS>

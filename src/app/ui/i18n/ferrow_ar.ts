<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar">
<context>
    <name>Ferrow</name>
    <message>
        <source>%.0f%%</source>
        <translation>%.0f٪</translation>
    </message>
    <message>
        <source>%.0fK</source>
        <translation>%.0f ألف</translation>
    </message>
    <message>
        <source>%.1fK</source>
        <translation>%.1f ألف</translation>
    </message>
    <message>
        <source>%.1fM</source>
        <translation>%.1f مليون</translation>
    </message>
    <message>
        <source>%1 day ago</source>
        <translation>منذ %1 يوم</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>منذ %1 أيام</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>%1 إدخال</translation>
    </message>
    <message>
        <source>%1 found in %2 logged queries</source>
        <translation>تم العثور على %1 في %2 من الاستعلامات المسجّلة</translation>
    </message>
    <message>
        <source>%1 hr. ago</source>
        <translation>منذ %1 ساعة</translation>
    </message>
    <message>
        <source>%1 min. ago</source>
        <translation>منذ %1 دقيقة</translation>
    </message>
    <message>
        <source>%1 mo. ago</source>
        <translation>منذ %1 شهر</translation>
    </message>
    <message>
        <source>%1 networks configured</source>
        <translation>الشبكات المُعدّة: %1</translation>
    </message>
    <message>
        <source>%1 protections active</source>
        <translation>الحمايات النشطة: %1</translation>
    </message>
    <message>
        <source>%1 sec. ago</source>
        <translation>منذ %1 ثانية</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>تم تحديد %1</translation>
    </message>
    <message>
        <source>%1 to confirm</source>
        <translation>‏%1 بانتظار التأكيد</translation>
    </message>
    <message>
        <source>%1 wk. ago</source>
        <translation>منذ %1 أسبوع</translation>
    </message>
    <message>
        <source>%1 yr. ago</source>
        <translation>منذ %1 سنة</translation>
    </message>
    <message>
        <source>%1, %2 domains</source>
        <translation>%1، %2 نطاق</translation>
    </message>
    <message>
        <source>%1/%2 enabled</source>
        <translation>%1/%2 مفعّلة</translation>
    </message>
    <message>
        <source>%1d ago</source>
        <translation>منذ %1 يوم</translation>
    </message>
    <message>
        <source>%1h ago</source>
        <translation>منذ %1 س</translation>
    </message>
    <message>
        <source>%1m ago</source>
        <translation>منذ %1 د</translation>
    </message>
    <message>
        <source>%1mo ago</source>
        <translation>منذ %1 شهر</translation>
    </message>
    <message>
        <source>%1s ago</source>
        <translation>منذ %1 ث</translation>
    </message>
    <message>
        <source>%1w ago</source>
        <translation>منذ %1 أسبوع</translation>
    </message>
    <message>
        <source>%1y ago</source>
        <translation>منذ %1 سنة</translation>
    </message>
    <message>
        <source>%@ - using cached data</source>
        <translation>%@ - يجري استخدام البيانات المخزنة مؤقتًا</translation>
    </message>
    <message>
        <source>%@ blocked</source>
        <translation>%@ محظور</translation>
    </message>
    <message>
        <source>%@ is now allowed.</source>
        <translation>أصبح %@ مسموحًا به الآن.</translation>
    </message>
    <message>
        <source>%@ is now blocked.</source>
        <translation>أصبح %@ محظورًا الآن.</translation>
    </message>
    <message>
        <source>%@ is using default rules.</source>
        <translation>يستخدم %@ القواعد الافتراضية.</translation>
    </message>
    <message>
        <source>%@. %@. Step %lld of %lld</source>
        <translation>%@. %@. الخطوة %lld من %lld</translation>
    </message>
    <message>
        <source>%dh %dm</source>
        <translation>%d س %d د</translation>
    </message>
    <message>
        <source>%dm</source>
        <translation>%d د</translation>
    </message>
    <message>
        <source>%lld blocked</source>
        <translation>%lld محظور</translation>
    </message>
    <message>
        <source>%lld connections</source>
        <translation>%lld اتصال</translation>
    </message>
    <message>
        <source>%lld days ago</source>
        <translation>منذ %lld أيام</translation>
    </message>
    <message>
        <source>%lld h</source>
        <translation>%lld س</translation>
    </message>
    <message>
        <source>%lld hr. ago</source>
        <translation>منذ %lld ساعة</translation>
    </message>
    <message>
        <source>%lld min</source>
        <translation>%lld د</translation>
    </message>
    <message>
        <source>%lld min. ago</source>
        <translation>منذ %lld دقيقة</translation>
    </message>
    <message>
        <source>%lld mo. ago</source>
        <translation>منذ %lld شهر</translation>
    </message>
    <message>
        <source>%lld s</source>
        <translation>%lld ث</translation>
    </message>
    <message>
        <source>%lld sec. ago</source>
        <translation>منذ %lld ثانية</translation>
    </message>
    <message>
        <source>%lld wk. ago</source>
        <translation>منذ %lld أسبوع</translation>
    </message>
    <message>
        <source>%lld yr. ago</source>
        <translation>منذ %lld سنة</translation>
    </message>
    <message numerus="yes">
        <source>%n domains</source>
        <translation>
            <numerusform>%Ln نطاق</numerusform>
            <numerusform>%Ln نطاق</numerusform>
            <numerusform>%Ln نطاقان</numerusform>
            <numerusform>%Ln نطاقات</numerusform>
            <numerusform>%Ln نطاقًا</numerusform>
            <numerusform>%Ln نطاق</numerusform>
        </translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>ساعة واحدة</translation>
    </message>
    <message>
        <source>1 network configured</source>
        <translation>شبكة واحدة مُعدّة</translation>
    </message>
    <message>
        <source>10 min</source>
        <translation>١٠ دقائق</translation>
    </message>
    <message>
        <source>28 DNS blocklist categories used for ad, tracker, and malware filtering.</source>
        <translation>٢٨ فئة من قوائم حظر DNS تُستخدم لتصفية الإعلانات والمتتبعات والبرمجيات الخبيثة.</translation>
    </message>
    <message>
        <source>4-8 digit PIN</source>
        <translation>رمز PIN من ٤ إلى ٨ أرقام</translation>
    </message>
    <message>
        <source>5 min</source>
        <translation>٥ دقائق</translation>
    </message>
    <message>
        <source>6 hours (default)</source>
        <translation>٦ ساعات (افتراضي)</translation>
    </message>
    <message>
        <source>&lt;%.0f%%</source>
        <translation>&lt;%.0f٪</translation>
    </message>
    <message>
        <source>&gt;%.0f%%</source>
        <translation>&gt;%.0f٪</translation>
    </message>
    <message>
        <source>A new version of Ferrow is available</source>
        <translation>يتوفر إصدار جديد من Ferrow</translation>
    </message>
    <message>
        <source>A passkey for this computer, then your email verification, wait on the Account page.</source>
        <translation>مفتاح مرور لهذا الكمبيوتر، ثم التحقق من بريدك الإلكتروني، بانتظارك في صفحة الحساب.</translation>
    </message>
    <message>
        <source>A PIN is required to change protected settings</source>
        <translation>يلزم رمز PIN لتغيير الإعدادات المحمية</translation>
    </message>
    <message>
        <source>About</source>
        <translation>حول</translation>
    </message>
    <message>
        <source>About Trusted Networks</source>
        <translation>حول الشبكات الموثوقة</translation>
    </message>
    <message>
        <source>Abused TLDs</source>
        <translation>نطاقات TLD المُساء استخدامها</translation>
    </message>
    <message>
        <source>Accept Terms of Service and Privacy Policy</source>
        <translation>قبول شروط الخدمة وسياسة الخصوصية</translation>
    </message>
    <message>
        <source>Access Control State</source>
        <translation>حالة التحكم في الوصول</translation>
    </message>
    <message>
        <source>Access Controller</source>
        <translation>وحدة التحكم في الوصول</translation>
    </message>
    <message>
        <source>Access denied.</source>
        <translation>تم رفض الوصول.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>الحساب</translation>
    </message>
    <message>
        <source>Account Access</source>
        <translation>الوصول إلى الحساب</translation>
    </message>
    <message>
        <source>Account Actions</source>
        <translation>إجراءات الحساب</translation>
    </message>
    <message>
        <source>Account Created!</source>
        <translation>تم إنشاء الحساب!</translation>
    </message>
    <message>
        <source>Account loading</source>
        <translation>جارٍ تحميل الحساب</translation>
    </message>
    <message>
        <source>Account Recovery</source>
        <translation>استرداد الحساب</translation>
    </message>
    <message>
        <source>Account: %1, %2</source>
        <translation>الحساب: %1، %2</translation>
    </message>
    <message>
        <source>Acknowledgments</source>
        <translation>شكر وتقدير</translation>
    </message>
    <message>
        <source>Action required</source>
        <translation>يلزم اتخاذ إجراء</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>نشط</translation>
    </message>
    <message>
        <source>Active (%1)</source>
        <translation>نشطة (%1)</translation>
    </message>
    <message>
        <source>Activity</source>
        <translation>النشاط</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>إضافة</translation>
    </message>
    <message>
        <source>Add a passkey for faster sign-in</source>
        <translation>أضف مفتاح مرور لتسجيل دخول أسرع</translation>
    </message>
    <message>
        <source>Add a passkey to sign in quickly and securely from this computer.</source>
        <translation>أضف مفتاح مرور لتسجيل الدخول بسرعة وأمان من هذا الكمبيوتر.</translation>
    </message>
    <message>
        <source>Add Hidden Network</source>
        <translation>إضافة شبكة مخفية</translation>
    </message>
    <message>
        <source>Add Passkey</source>
        <translation>إضافة مفتاح مرور</translation>
    </message>
    <message>
        <source>Added %1</source>
        <translation>أُضيف %1</translation>
    </message>
    <message>
        <source>Adding...</source>
        <translation>جارٍ الإضافة...</translation>
    </message>
    <message>
        <source>Administrator authentication was cancelled.</source>
        <translation>تم إلغاء مصادقة المسؤول.</translation>
    </message>
    <message>
        <source>Administrator privileges are required for this operation.</source>
        <translation>تتطلب هذه العملية صلاحيات المسؤول.</translation>
    </message>
    <message>
        <source>Ads &amp; Trackers</source>
        <translation>الإعلانات والمتتبعات</translation>
    </message>
    <message>
        <source>Ads &amp; Tracking</source>
        <translation>الإعلانات والتتبع</translation>
    </message>
    <message>
        <source>Adult Content</source>
        <translation>محتوى البالغين</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>متقدم</translation>
    </message>
    <message>
        <source>Advanced ad and tracker blocking</source>
        <translation>حظر متقدم للإعلانات والمتتبعات</translation>
    </message>
    <message>
        <source>Advanced control</source>
        <translation>تحكم متقدم</translation>
    </message>
    <message>
        <source>Aggressive ad and tracker blocking</source>
        <translation>حظر مشدد للإعلانات والمتتبعات</translation>
    </message>
    <message>
        <source>Aggressive blocking - stronger protection</source>
        <translation>حظر مشدد - حماية أقوى</translation>
    </message>
    <message>
        <source>AI &amp; LLM</source>
        <translation>الذكاء الاصطناعي والنماذج اللغوية</translation>
    </message>
    <message>
        <source>All</source>
        <translation>الكل</translation>
    </message>
    <message>
        <source>All AI &amp; LLM Services</source>
        <translation>كل خدمات الذكاء الاصطناعي والنماذج اللغوية</translation>
    </message>
    <message>
        <source>All blocked</source>
        <translation>الكل محظور</translation>
    </message>
    <message>
        <source>All components are running correctly. No repairs needed.</source>
        <translation>جميع المكونات تعمل بشكل صحيح. لا حاجة إلى إصلاح.</translation>
    </message>
    <message>
        <source>All connections from this app are allowed</source>
        <translation>جميع اتصالات هذا التطبيق مسموح بها</translation>
    </message>
    <message>
        <source>All connections from this app are blocked</source>
        <translation>جميع اتصالات هذا التطبيق محظورة</translation>
    </message>
    <message>
        <source>All Preferences</source>
        <translation>كل التفضيلات</translation>
    </message>
    <message>
        <source>All protected settings are disabled</source>
        <translation>جميع الإعدادات المحمية معطّلة</translation>
    </message>
    <message>
        <source>All requirements met</source>
        <translation>تم استيفاء جميع المتطلبات</translation>
    </message>
    <message>
        <source>All Social Media</source>
        <translation>كل وسائل التواصل الاجتماعي</translation>
    </message>
    <message>
        <source>All Time</source>
        <translation>كل الأوقات</translation>
    </message>
    <message>
        <source>Allow domain</source>
        <translation>السماح بالنطاق</translation>
    </message>
    <message>
        <source>Allow features that tracker blocking breaks</source>
        <translation>السماح بالميزات التي يعطّلها حظر المتتبعات</translation>
    </message>
    <message>
        <source>Allow: never block this domain</source>
        <translation>سماح: لا تحظر هذا النطاق أبدًا</translation>
    </message>
    <message>
        <source>ALLOWED</source>
        <translation>مسموح</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>مسموح</translation>
    </message>
    <message>
        <source>Always-On Mode</source>
        <translation>وضع التشغيل الدائم</translation>
    </message>
    <message>
        <source>Always-On Mode keeps Ferrow running. Start Ferrow again to open its window; to quit, turn off Always-On Mode in Settings first.</source>
        <translation>وضع التشغيل الدائم يُبقي Ferrow قيد العمل. شغّل Ferrow مرة أخرى لفتح نافذته؛ وللإنهاء، أوقف وضع التشغيل الدائم في الإعدادات أولاً.</translation>
    </message>
    <message>
        <source>Amazon Tracking</source>
        <translation>تتبع Amazon</translation>
    </message>
    <message>
        <source>An account with this email already exists. Try signing in instead.</source>
        <translation>يوجد حساب بهذا البريد الإلكتروني بالفعل. جرّب تسجيل الدخول بدلًا من ذلك.</translation>
    </message>
    <message>
        <source>An administrator can add your account with this command; then log out and log in again.</source>
        <translation>يمكن للمسؤول إضافة حسابك بهذا الأمر، ثم سجّل الخروج وسجّل الدخول مجددًا.</translation>
    </message>
    <message>
        <source>and</source>
        <translation>و</translation>
    </message>
    <message>
        <source>Anyone can change filtering settings</source>
        <translation>يمكن لأي شخص تغيير إعدادات التصفية</translation>
    </message>
    <message>
        <source>App</source>
        <translation>التطبيق</translation>
    </message>
    <message>
        <source>App Activity</source>
        <translation>نشاط التطبيقات</translation>
    </message>
    <message>
        <source>App Language</source>
        <translation>لغة التطبيق</translation>
    </message>
    <message>
        <source>App Preferences</source>
        <translation>تفضيلات التطبيق</translation>
    </message>
    <message>
        <source>App-level check timer</source>
        <translation>مؤقت التحقق على مستوى التطبيق</translation>
    </message>
    <message>
        <source>Apple Tracking</source>
        <translation>تتبع Apple</translation>
    </message>
    <message>
        <source>Applying…</source>
        <translation>جارٍ التطبيق…</translation>
    </message>
    <message>
        <source>Approve Content Filter Extension</source>
        <translation>الموافقة على امتداد مرشح المحتوى</translation>
    </message>
    <message>
        <source>Approve DNS Proxy Extension</source>
        <translation>الموافقة على امتداد وكيل DNS</translation>
    </message>
    <message>
        <source>Are you sure you want to delete "%@"? You won't be able to sign in with it anymore.</source>
        <translation>هل تريد بالتأكيد حذف "%@"؟ لن تتمكن من تسجيل الدخول به بعد الآن.</translation>
    </message>
    <message>
        <source>Artifact Format Version</source>
        <translation>إصدار تنسيق الملف</translation>
    </message>
    <message>
        <source>Asia-Pacific</source>
        <translation>آسيا والمحيط الهادئ</translation>
    </message>
    <message>
        <source>Ask for confirmation before Ferrow quits</source>
        <translation>طلب التأكيد قبل إنهاء Ferrow</translation>
    </message>
    <message>
        <source>At least 4 digits</source>
        <translation>٤ أرقام على الأقل</translation>
    </message>
    <message>
        <source>At least 8 characters</source>
        <translation>٨ أحرف على الأقل</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>انتباه</translation>
    </message>
    <message>
        <source>Authenticate</source>
        <translation>مصادقة</translation>
    </message>
    <message>
        <source>Authentication failed: </source>
        <translation>فشلت المصادقة: </translation>
    </message>
    <message>
        <source>Authorized</source>
        <translation>مُصرَّح به</translation>
    </message>
    <message>
        <source>Authorized When In Use</source>
        <translation>مُصرَّح به أثناء الاستخدام</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>تلقائي</translation>
    </message>
    <message>
        <source>Auto-resolved:</source>
        <translation>الحل التلقائي:</translation>
    </message>
    <message>
        <source>Auto: your category settings decide</source>
        <translation>تلقائي: تقرّر إعدادات الفئات</translation>
    </message>
    <message>
        <source>Automatic updates are enabled</source>
        <translation>التحديثات التلقائية مفعّلة</translation>
    </message>
    <message>
        <source>Automatic updates are off: not the installed package</source>
        <translation>التحديثات التلقائية متوقفة: هذه ليست الحزمة المثبّتة</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>رجوع</translation>
    </message>
    <message>
        <source>Badware Hosters</source>
        <translation>مستضيفو البرمجيات الضارة</translation>
    </message>
    <message>
        <source>Balanced ad and tracker blocking</source>
        <translation>حظر متوازن للإعلانات والمتتبعات</translation>
    </message>
    <message>
        <source>Basic ad and tracker blocking</source>
        <translation>حظر أساسي للإعلانات والمتتبعات</translation>
    </message>
    <message>
        <source>Basic blocking - minimal impact on browsing</source>
        <translation>حظر أساسي - تأثير ضئيل على التصفح</translation>
    </message>
    <message>
        <source>Basic threat protection - essential security</source>
        <translation>حماية أساسية من التهديدات - أمان ضروري</translation>
    </message>
    <message>
        <source>Block %@</source>
        <translation>حظر %@</translation>
    </message>
    <message>
        <source>Block adult and NSFW content</source>
        <translation>حظر محتوى البالغين والمحتوى غير اللائق</translation>
    </message>
    <message>
        <source>Block AI services with no category of their own</source>
        <translation>حظر خدمات الذكاء الاصطناعي التي ليست لها فئة خاصة</translation>
    </message>
    <message>
        <source>Block algorithmically generated domains</source>
        <translation>حظر النطاقات المولَّدة خوارزميًا</translation>
    </message>
    <message>
        <source>Block all AI and LLM services</source>
        <translation>حظر كل خدمات الذكاء الاصطناعي والنماذج اللغوية</translation>
    </message>
    <message>
        <source>Block all social media platforms</source>
        <translation>حظر كل منصات التواصل الاجتماعي</translation>
    </message>
    <message>
        <source>Block Amazon tracking</source>
        <translation>حظر تتبع Amazon</translation>
    </message>
    <message>
        <source>Block Apple telemetry and tracking</source>
        <translation>حظر القياس عن بُعد والتتبع من Apple</translation>
    </message>
    <message>
        <source>Block commonly abused top-level domains</source>
        <translation>حظر نطاقات المستوى الأعلى التي يشيع إساءة استخدامها</translation>
    </message>
    <message>
        <source>Block DoH/DoT VPN bypass attempts</source>
        <translation>حظر محاولات التحايل عبر DoH/DoT وVPN</translation>
    </message>
    <message>
        <source>Block domain</source>
        <translation>حظر النطاق</translation>
    </message>
    <message>
        <source>Block domains registered in last 30 days</source>
        <translation>حظر النطاقات المسجّلة خلال آخر ٣٠ يومًا</translation>
    </message>
    <message>
        <source>Block drug-related websites</source>
        <translation>حظر المواقع المتعلقة بالمخدرات</translation>
    </message>
    <message>
        <source>Block dynamic DNS services</source>
        <translation>حظر خدمات DNS الديناميكي</translation>
    </message>
    <message>
        <source>Block Facebook and Meta services</source>
        <translation>حظر خدمات Facebook وMeta</translation>
    </message>
    <message>
        <source>Block gambling and betting sites</source>
        <translation>حظر مواقع القمار والمراهنات</translation>
    </message>
    <message>
        <source>Block gambling sites (smaller list)</source>
        <translation>حظر مواقع القمار (قائمة أصغر)</translation>
    </message>
    <message>
        <source>Block hosting providers used for malware</source>
        <translation>حظر مزوّدي الاستضافة المستخدَمين للبرمجيات الخبيثة</translation>
    </message>
    <message>
        <source>Block Huawei telemetry</source>
        <translation>حظر القياس عن بُعد من Huawei</translation>
    </message>
    <message>
        <source>Block Instagram</source>
        <translation>حظر Instagram</translation>
    </message>
    <message>
        <source>Block known malicious domains</source>
        <translation>حظر النطاقات الضارة المعروفة</translation>
    </message>
    <message>
        <source>Block LG telemetry</source>
        <translation>حظر القياس عن بُعد من LG</translation>
    </message>
    <message>
        <source>Block malware and phishing sites</source>
        <translation>حظر مواقع البرمجيات الخبيثة والتصيد الاحتيالي</translation>
    </message>
    <message>
        <source>Block Microsoft telemetry</source>
        <translation>حظر القياس عن بُعد من Microsoft</translation>
    </message>
    <message>
        <source>Block pop-up advertisements</source>
        <translation>حظر الإعلانات المنبثقة</translation>
    </message>
    <message>
        <source>Block Roku telemetry</source>
        <translation>حظر القياس عن بُعد من Roku</translation>
    </message>
    <message>
        <source>Block Samsung telemetry</source>
        <translation>حظر القياس عن بُعد من Samsung</translation>
    </message>
    <message>
        <source>Block Snapchat</source>
        <translation>حظر Snapchat</translation>
    </message>
    <message>
        <source>Block social networks without their own switch</source>
        <translation>حظر شبكات التواصل الاجتماعي التي ليس لها مفتاح خاص</translation>
    </message>
    <message>
        <source>Block TikTok</source>
        <translation>حظر TikTok</translation>
    </message>
    <message>
        <source>Block torrent and piracy sites</source>
        <translation>حظر مواقع التورنت والقرصنة</translation>
    </message>
    <message>
        <source>Block Twitter / X</source>
        <translation>حظر Twitter / X</translation>
    </message>
    <message>
        <source>Block unfiltered search engines</source>
        <translation>حظر محركات البحث غير المصفّاة</translation>
    </message>
    <message>
        <source>Block URL shortening services</source>
        <translation>حظر خدمات اختصار الروابط</translation>
    </message>
    <message>
        <source>Block Xiaomi telemetry</source>
        <translation>حظر القياس عن بُعد من Xiaomi</translation>
    </message>
    <message>
        <source>Block: always block this domain</source>
        <translation>حظر: احظر هذا النطاق دائمًا</translation>
    </message>
    <message>
        <source>BLOCKED</source>
        <translation>محظور</translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation>محظور</translation>
    </message>
    <message>
        <source>Blocked Today</source>
        <translation>المحظور اليوم</translation>
    </message>
    <message>
        <source>Blocking</source>
        <translation>حظر</translation>
    </message>
    <message>
        <source>Blocking %1/%2</source>
        <translation>حظر %1/%2</translation>
    </message>
    <message>
        <source>Blocklist</source>
        <translation>قائمة الحظر</translation>
    </message>
    <message>
        <source>Blocklist download failed</source>
        <translation>فشل تنزيل قائمة الحظر</translation>
    </message>
    <message>
        <source>Blocklist Download Failed – Retry</source>
        <translation>فشل تنزيل قائمة الحظر – إعادة المحاولة</translation>
    </message>
    <message>
        <source>Blocklist Format</source>
        <translation>تنسيق قائمة الحظر</translation>
    </message>
    <message>
        <source>Blocklist Metadata</source>
        <translation>بيانات وصف قائمة الحظر</translation>
    </message>
    <message>
        <source>Blocklist Ready</source>
        <translation>قائمة الحظر جاهزة</translation>
    </message>
    <message>
        <source>Blocklist sources, update time, domain count</source>
        <translation>مصادر قائمة الحظر ووقت التحديث وعدد النطاقات</translation>
    </message>
    <message>
        <source>Blocklist Update Frequency</source>
        <translation>معدل تحديث قائمة الحظر</translation>
    </message>
    <message>
        <source>Blocklist Update Status</source>
        <translation>حالة تحديث قائمة الحظر</translation>
    </message>
    <message>
        <source>Blocklists Updated</source>
        <translation>تم تحديث قوائم الحظر</translation>
    </message>
    <message>
        <source>Blocks ads and trackers by filtering DNS requests</source>
        <translation>يحظر الإعلانات والمتتبعات بتصفية طلبات DNS</translation>
    </message>
    <message>
        <source>Blocks ads and trackers on every app</source>
        <translation>يحظر الإعلانات والمتتبعات في كل التطبيقات</translation>
    </message>
    <message>
        <source>Blocks all gambling content</source>
        <translation>يحظر كل محتوى القمار</translation>
    </message>
    <message>
        <source>Blocks all major platforms</source>
        <translation>يحظر جميع المنصات الكبرى</translation>
    </message>
    <message>
        <source>Blocks connections even when your browser has cached DNS results</source>
        <translation>يحظر الاتصالات حتى عندما يحتفظ المتصفح بنتائج DNS مخزنة مؤقتًا</translation>
    </message>
    <message>
        <source>Blocks connections to ads and trackers even when your browser has cached their IP addresses. This ensures blocking works immediately when you change settings.</source>
        <translation>يحظر الاتصالات بالإعلانات والمتتبعات حتى عندما يحتفظ المتصفح بعناوين IP الخاصة بها في ذاكرته المؤقتة. وهذا يضمن أن يعمل الحظر فور تغيير الإعدادات.</translation>
    </message>
    <message>
        <source>Blocks major gambling sites</source>
        <translation>يحظر مواقع القمار الكبرى</translation>
    </message>
    <message>
        <source>Body text on the card background. Secondary and tertiary texts follow.</source>
        <translation>نص أساسي على خلفية البطاقة. تليه النصوص الثانوية والثالثية.</translation>
    </message>
    <message>
        <source>Both extensions approved!</source>
        <translation>تمت الموافقة على الامتدادين!</translation>
    </message>
    <message>
        <source>Brand colours</source>
        <translation>ألوان العلامة التجارية</translation>
    </message>
    <message>
        <source>Bypass Prevention</source>
        <translation>منع التحايل</translation>
    </message>
    <message>
        <source>CACHE</source>
        <translation>مخزّن</translation>
    </message>
    <message>
        <source>Cached User Account</source>
        <translation>حساب المستخدم المخزن مؤقتًا</translation>
    </message>
    <message>
        <source>Cached user account in preferences.json</source>
        <translation>حساب المستخدم المخزَّن في preferences.json</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
    <message>
        <source>Card title</source>
        <translation>عنوان البطاقة</translation>
    </message>
    <message>
        <source>Categories</source>
        <translation>الفئات</translation>
    </message>
    <message>
        <source>Change blocking categories</source>
        <translation>تغيير فئات الحظر</translation>
    </message>
    <message>
        <source>Change PIN</source>
        <translation>تغيير رمز PIN</translation>
    </message>
    <message>
        <source>Change protection preset</source>
        <translation>تغيير مستوى الحماية المعدّ مسبقًا</translation>
    </message>
    <message>
        <source>Change Your PIN</source>
        <translation>تغيير رمز PIN</translation>
    </message>
    <message>
        <source>Check for blocklist updates</source>
        <translation>التحقق من تحديثات قائمة الحظر</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>التحقق من التحديثات...</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>التحقق من التحديثات…</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>التحقق الآن</translation>
    </message>
    <message>
        <source>Check that Ferrow is installed from its package and that you can approve changes with an administrator's password, then click the button again. The help page explains each step.</source>
        <translation>تأكد من تثبيت Ferrow من حزمته وأنه يمكنك الموافقة على التغييرات بكلمة مرور المسؤول، ثم انقر على الزر مرة أخرى. تشرح صفحة المساعدة كل خطوة.</translation>
    </message>
    <message>
        <source>Check that its message names Ferrow</source>
        <translation>تأكد من أن رسالته تذكر Ferrow</translation>
    </message>
    <message>
        <source>Check Your Email</source>
        <translation>تحقق من بريدك الإلكتروني</translation>
    </message>
    <message>
        <source>Check your inbox and spam/junk folder for the verification code.</source>
        <translation>ابحث عن رمز التحقق في صندوق الوارد ومجلد البريد العشوائي/غير المرغوب فيه.</translation>
    </message>
    <message>
        <source>Check your spam folder if you don't see it.</source>
        <translation>تحقق من مجلد البريد العشوائي إن لم تجده.</translation>
    </message>
    <message>
        <source>Checked %@</source>
        <translation>آخر تحقق %@</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>جارٍ التحقق</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>جارٍ التحقق من التحديثات...</translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>جارٍ التحقق...</translation>
    </message>
    <message>
        <source>Choose a passkey on this computer to sign in to %1.</source>
        <translation>اختر مفتاح مرور على هذا الكمبيوتر لتسجيل الدخول إلى %1.</translation>
    </message>
    <message>
        <source>Choose one protection level. Currently selected: %1</source>
        <translation>اختر مستوى حماية واحدًا. المحدد حاليًا: %1</translation>
    </message>
    <message>
        <source>Choose social networks</source>
        <translation>اختر شبكات التواصل الاجتماعي</translation>
    </message>
    <message>
        <source>Choose What to Block</source>
        <translation>اختر ما تريد حظره</translation>
    </message>
    <message>
        <source>Cleaning up system files...</source>
        <translation>جارٍ تنظيف ملفات النظام...</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>مسح</translation>
    </message>
    <message>
        <source>Clear &amp; Sign Out</source>
        <translation>مسح وتسجيل الخروج</translation>
    </message>
    <message>
        <source>Clear all logs</source>
        <translation>مسح كل السجلات</translation>
    </message>
    <message>
        <source>Clear all logs?</source>
        <translation>مسح كل السجلات؟</translation>
    </message>
    <message>
        <source>Clear Data</source>
        <translation>مسح البيانات</translation>
    </message>
    <message>
        <source>Clear Logs</source>
        <translation>مسح السجلات</translation>
    </message>
    <message>
        <source>Clear Search</source>
        <translation>مسح البحث</translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation>مسح البحث</translation>
    </message>
    <message>
        <source>Clear Selected</source>
        <translation>مسح المحدد</translation>
    </message>
    <message>
        <source>Clearing user data...</source>
        <translation>جارٍ مسح بيانات المستخدم...</translation>
    </message>
    <message>
        <source>Click "Authenticate"</source>
        <translation>انقر على "مصادقة"</translation>
    </message>
    <message>
        <source>Click "Authenticate" (the blue button) to enable the Content Filter Extension.</source>
        <translation>انقر على "مصادقة" (الزر الأزرق) لتفعيل امتداد مرشح المحتوى.</translation>
    </message>
    <message>
        <source>Click "Authenticate" (the blue button) to enable the DNS Proxy Extension.</source>
        <translation>انقر على "مصادقة" (الزر الأزرق) لتفعيل امتداد وكيل DNS.</translation>
    </message>
    <message>
        <source>Click "Authenticate" to enable Ferrow</source>
        <translation>انقر على "مصادقة" لتفعيل Ferrow</translation>
    </message>
    <message>
        <source>Click Enable to resume protection</source>
        <translation>انقر على "تفعيل" لاستئناف الحماية</translation>
    </message>
    <message>
        <source>Click the button below to enable DNS filtering</source>
        <translation>انقر على الزر أدناه لتفعيل تصفية DNS</translation>
    </message>
    <message>
        <source>Click this!</source>
        <translation>انقر هنا!</translation>
    </message>
    <message>
        <source>Click to toggle</source>
        <translation>انقر للتبديل</translation>
    </message>
    <message>
        <source>Click to toggle protection</source>
        <translation>انقر لتبديل الحماية</translation>
    </message>
    <message>
        <source>Click to view detailed statistics</source>
        <translation>انقر لعرض الإحصاءات المفصلة</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>إغلاق</translation>
    </message>
    <message>
        <source>Compatibility exceptions</source>
        <translation>استثناءات التوافق</translation>
    </message>
    <message>
        <source>Compatibility exceptions are on</source>
        <translation>استثناءات التوافق مفعّلة</translation>
    </message>
    <message>
        <source>Compiles the blocklist file distributed with the application; its source is the corresponding source of the compiled blocklist.</source>
        <translation>يُصرِّف ملف قائمة الحظر الموزَّع مع التطبيق؛ وشفرته المصدرية هي المصدر المقابل لقائمة الحظر المُصرَّفة.</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>اكتمل</translation>
    </message>
    <message>
        <source>Complete Your Setup</source>
        <translation>أكمل الإعداد</translation>
    </message>
    <message>
        <source>Components</source>
        <translation>المكونات</translation>
    </message>
    <message>
        <source>Configure advanced options like trusted networks and exceptions.</source>
        <translation>اضبط الخيارات المتقدمة مثل الشبكات الموثوقة والاستثناءات.</translation>
    </message>
    <message>
        <source>Configured</source>
        <translation>المُعدّ</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>تأكيد</translation>
    </message>
    <message>
        <source>Confirm New PIN</source>
        <translation>تأكيد رمز PIN الجديد</translation>
    </message>
    <message>
        <source>Confirm Password</source>
        <translation>تأكيد كلمة المرور</translation>
    </message>
    <message>
        <source>Confirm PIN</source>
        <translation>تأكيد رمز PIN</translation>
    </message>
    <message>
        <source>Connect to a Wi-Fi network and click "Trust" to add it</source>
        <translation>اتصل بشبكة Wi-Fi وانقر على "وثوق" لإضافتها</translation>
    </message>
    <message>
        <source>Connect to a Wi-Fi network to use trusted networks</source>
        <translation>اتصل بشبكة Wi-Fi لاستخدام الشبكات الموثوقة</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>متصل</translation>
    </message>
    <message>
        <source>Connected to Ferrow servers</source>
        <translation>متصل بخوادم Ferrow</translation>
    </message>
    <message>
        <source>Connected to Wi-Fi</source>
        <translation>متصل بشبكة Wi-Fi</translation>
    </message>
    <message>
        <source>Connection rejected by server</source>
        <translation>رفض الخادم الاتصال</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>الاتصالات</translation>
    </message>
    <message>
        <source>Connections opened earlier</source>
        <translation>اتصالات فُتحت في وقت سابق</translation>
    </message>
    <message>
        <source>Contains lowercase letter</source>
        <translation>تحتوي على حرف صغير</translation>
    </message>
    <message>
        <source>Contains number</source>
        <translation>تحتوي على رقم</translation>
    </message>
    <message>
        <source>Contains special character</source>
        <translation>تحتوي على رمز خاص</translation>
    </message>
    <message>
        <source>Contains uppercase letter</source>
        <translation>تحتوي على حرف كبير</translation>
    </message>
    <message>
        <source>Content Filter</source>
        <translation>مرشح المحتوى</translation>
    </message>
    <message>
        <source>Content Filter catches cached connections</source>
        <translation>يلتقط مرشح المحتوى الاتصالات المخزنة مؤقتًا</translation>
    </message>
    <message>
        <source>Content Filter Extension</source>
        <translation>امتداد مرشح المحتوى</translation>
    </message>
    <message>
        <source>Content Filtering</source>
        <translation>تصفية المحتوى</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>متابعة</translation>
    </message>
    <message>
        <source>Control Protection</source>
        <translation>التحكم في الحماية</translation>
    </message>
    <message>
        <source>Could Not Change the Logging Level</source>
        <translation>تعذّر تغيير مستوى التسجيل</translation>
    </message>
    <message>
        <source>Create a new password for your account</source>
        <translation>أنشئ كلمة مرور جديدة لحسابك</translation>
    </message>
    <message>
        <source>Create a passkey for %1 on this computer?</source>
        <translation>إنشاء مفتاح مرور لـ %1 على هذا الكمبيوتر؟</translation>
    </message>
    <message>
        <source>Create a PIN</source>
        <translation>إنشاء رمز PIN</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>إنشاء حساب</translation>
    </message>
    <message>
        <source>Create one</source>
        <translation>أنشئ حسابًا</translation>
    </message>
    <message>
        <source>Create your Ferrow account</source>
        <translation>أنشئ حسابك في Ferrow</translation>
    </message>
    <message>
        <source>Creating Account...</source>
        <translation>جارٍ إنشاء الحساب...</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>الحالي</translation>
    </message>
    <message>
        <source>Current Network</source>
        <translation>الشبكة الحالية</translation>
    </message>
    <message>
        <source>Current PIN</source>
        <translation>رمز PIN الحالي</translation>
    </message>
    <message>
        <source>Current session</source>
        <translation>الجلسة الحالية</translation>
    </message>
    <message>
        <source>Current Status</source>
        <translation>الحالة الحالية</translation>
    </message>
    <message>
        <source>Current Version</source>
        <translation>الإصدار الحالي</translation>
    </message>
    <message>
        <source>Custom Blocklist</source>
        <translation>قائمة الحظر المخصصة</translation>
    </message>
    <message>
        <source>Custom Mode</source>
        <translation>الوضع المخصص</translation>
    </message>
    <message>
        <source>Daemon</source>
        <translation>الخدمة الخلفية</translation>
    </message>
    <message>
        <source>Dark appearance</source>
        <translation>المظهر الداكن</translation>
    </message>
    <message>
        <source>Data Management</source>
        <translation>إدارة البيانات</translation>
    </message>
    <message>
        <source>Deactivating the DNS proxy and content filter...</source>
        <translation>جارٍ إيقاف وكيل DNS ومرشح المحتوى...</translation>
    </message>
    <message>
        <source>Degraded: %1</source>
        <translation>أداء محدود: %1</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>حذف</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>حذف الحساب</translation>
    </message>
    <message>
        <source>Delete Account?</source>
        <translation>حذف الحساب؟</translation>
    </message>
    <message>
        <source>Delete Passkey</source>
        <translation>حذف مفتاح المرور</translation>
    </message>
    <message>
        <source>Denied</source>
        <translation>مرفوض</translation>
    </message>
    <message>
        <source>Destructive</source>
        <translation>تدميري</translation>
    </message>
    <message>
        <source>Dev</source>
        <translation>المطوّر</translation>
    </message>
    <message>
        <source>Developer</source>
        <translation>المطوّر</translation>
    </message>
    <message>
        <source>Developer mode enabled!</source>
        <translation>تم تفعيل وضع المطوّر!</translation>
    </message>
    <message>
        <source>Developer Tools</source>
        <translation>أدوات المطوّر</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>الجهاز</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>اسم الجهاز</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>اسم الجهاز</translation>
    </message>
    <message>
        <source>Device not found.</source>
        <translation>لم يُعثر على الجهاز.</translation>
    </message>
    <message>
        <source>Device Removed</source>
        <translation>تمت إزالة الجهاز</translation>
    </message>
    <message>
        <source>Device Trackers</source>
        <translation>متتبعات الأجهزة</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>الأجهزة</translation>
    </message>
    <message>
        <source>DGA Detection</source>
        <translation>اكتشاف DGA</translation>
    </message>
    <message>
        <source>Diagnostics and testing tools. These settings are meant for development and testing only.</source>
        <translation>أدوات التشخيص والاختبار. هذه الإعدادات مخصصة للتطوير والاختبار فقط.</translation>
    </message>
    <message>
        <source>Didn't receive the code?</source>
        <translation>لم يصلك الرمز؟</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>تعطيل</translation>
    </message>
    <message>
        <source>Disable Developer Mode</source>
        <translation>تعطيل وضع المطوّر</translation>
    </message>
    <message>
        <source>Disable Parental Controls</source>
        <translation>تعطيل الرقابة الأبوية</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>معطّل</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>معطّل</translation>
    </message>
    <message>
        <source>Disabling DNS filtering...</source>
        <translation>جارٍ تعطيل تصفية DNS...</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>غير متصل</translation>
    </message>
    <message>
        <source>Dismiss tip</source>
        <translation>إخفاء التلميح</translation>
    </message>
    <message>
        <source>Dismissals: %1 • Completed: %2</source>
        <translation>مرات الإخفاء: %1 • مكتمل: %2</translation>
    </message>
    <message>
        <source>Display Status</source>
        <translation>الحالة المعروضة</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>‏DNS</translation>
    </message>
    <message>
        <source>DNS Ext</source>
        <translation>امتداد DNS</translation>
    </message>
    <message>
        <source>DNS Filter blocks ad domains at resolution</source>
        <translation>يحظر مرشح DNS نطاقات الإعلانات عند تحليل الأسماء</translation>
    </message>
    <message>
        <source>DNS Filtering</source>
        <translation>تصفية DNS</translation>
    </message>
    <message>
        <source>DNS filtering could not be enabled</source>
        <translation>تعذّر تفعيل تصفية DNS</translation>
    </message>
    <message>
        <source>DNS Filtering enabled!</source>
        <translation>تم تفعيل تصفية DNS!</translation>
    </message>
    <message>
        <source>DNS filtering was switched off again.</source>
        <translation>‏أُوقفت تصفية DNS مرة أخرى.</translation>
    </message>
    <message>
        <source>DNS protection for this computer</source>
        <translation>حماية DNS لهذا الكمبيوتر</translation>
    </message>
    <message>
        <source>DNS Proxy</source>
        <translation>وكيل DNS</translation>
    </message>
    <message>
        <source>DNS Proxy Extension</source>
        <translation>امتداد وكيل DNS</translation>
    </message>
    <message>
        <source>DNS Proxy Extension enabled!</source>
        <translation>تم تفعيل امتداد وكيل DNS!</translation>
    </message>
    <message>
        <source>DoH VPN Bypass</source>
        <translation>التحايل عبر DoH وVPN</translation>
    </message>
    <message>
        <source>Domain %1 is allowed by you</source>
        <translation>النطاق %1 مسموح به من قِبلك</translation>
    </message>
    <message>
        <source>Domain %1 is blocked by you</source>
        <translation>النطاق %1 محظور من قِبلك</translation>
    </message>
    <message>
        <source>Domain %1 is system protected and cannot be modified</source>
        <translation>النطاق %1 محمي من النظام ولا يمكن تعديله</translation>
    </message>
    <message>
        <source>Domain %1 uses default rules</source>
        <translation>النطاق %1 يستخدم القواعد الافتراضية</translation>
    </message>
    <message>
        <source>Domain Override Updated</source>
        <translation>تم تحديث قاعدة النطاق</translation>
    </message>
    <message>
        <source>Domain to allow</source>
        <translation>النطاق المراد السماح به</translation>
    </message>
    <message>
        <source>Domain to block</source>
        <translation>النطاق المراد حظره</translation>
    </message>
    <message>
        <source>Domains that will always be blocked</source>
        <translation>نطاقات ستُحظر دائمًا</translation>
    </message>
    <message>
        <source>Domains that will never be blocked</source>
        <translation>نطاقات لن تُحظر أبدًا</translation>
    </message>
    <message>
        <source>Don't click</source>
        <translation>لا تنقر</translation>
    </message>
    <message>
        <source>Don't have an account?</source>
        <translation>ليس لديك حساب؟</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>تم</translation>
    </message>
    <message>
        <source>Double-click to open Account settings</source>
        <translation>انقر نقرًا مزدوجًا لفتح إعدادات الحساب</translation>
    </message>
    <message>
        <source>Download and Install Update…</source>
        <translation>تنزيل التحديث وتثبيته…</translation>
    </message>
    <message>
        <source>Downloading %1%</source>
        <translation>جارٍ التنزيل %1٪</translation>
    </message>
    <message>
        <source>Downloading app update...</source>
        <translation>جارٍ تنزيل تحديث التطبيق...</translation>
    </message>
    <message>
        <source>Downloading blocklist</source>
        <translation>جارٍ تنزيل قائمة الحظر</translation>
    </message>
    <message>
        <source>Downloading Blocklist…</source>
        <translation>جارٍ تنزيل قائمة الحظر…</translation>
    </message>
    <message>
        <source>Downloading Blocklist… %d%%</source>
        <translation>جارٍ تنزيل قائمة الحظر… %d٪</translation>
    </message>
    <message>
        <source>Downloading the blocklist. Blocking begins when it completes.</source>
        <translation>جارٍ تنزيل قائمة الحظر. يبدأ الحظر عند اكتمال التنزيل.</translation>
    </message>
    <message>
        <source>Downloading…</source>
        <translation>جارٍ التنزيل…</translation>
    </message>
    <message>
        <source>Drugs</source>
        <translation>المخدرات</translation>
    </message>
    <message>
        <source>Drugs category blocklist source data.</source>
        <translation>بيانات المصدر لقائمة حظر فئة المخدرات.</translation>
    </message>
    <message>
        <source>Dynamic DNS</source>
        <translation>‏DNS الديناميكي</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>البريد الإلكتروني</translation>
    </message>
    <message>
        <source>Email Not Verified</source>
        <translation>البريد الإلكتروني غير مُتحقَّق منه</translation>
    </message>
    <message>
        <source>Email Verification</source>
        <translation>التحقق من البريد الإلكتروني</translation>
    </message>
    <message>
        <source>Email Verified!</source>
        <translation>تم التحقق من البريد الإلكتروني!</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>تفعيل</translation>
    </message>
    <message>
        <source>Enable categories like Threats, Ads, or Adult Content. Each tile toggles a set of blocklists.</source>
        <translation>فعّل فئات مثل التهديدات أو الإعلانات أو محتوى البالغين. كل بطاقة تشغّل مجموعة من قوائم الحظر أو توقفها.</translation>
    </message>
    <message>
        <source>Enable Content Filter</source>
        <translation>تفعيل مرشح المحتوى</translation>
    </message>
    <message>
        <source>Enable Content Filter Extension</source>
        <translation>تفعيل امتداد مرشح المحتوى</translation>
    </message>
    <message>
        <source>Enable DNS Filtering</source>
        <translation>تفعيل تصفية DNS</translation>
    </message>
    <message>
        <source>Enable DNS Proxy Extension</source>
        <translation>تفعيل امتداد وكيل DNS</translation>
    </message>
    <message>
        <source>Enable Notifications</source>
        <translation>تفعيل الإشعارات</translation>
    </message>
    <message>
        <source>Enable Parental Controls</source>
        <translation>تفعيل الرقابة الأبوية</translation>
    </message>
    <message>
        <source>Enable protection</source>
        <translation>تفعيل الحماية</translation>
    </message>
    <message>
        <source>Enable tiles below to protect your device</source>
        <translation>فعّل البطاقات أدناه لحماية جهازك</translation>
    </message>
    <message>
        <source>Enable/disable DNS filtering</source>
        <translation>تفعيل/تعطيل تصفية DNS</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>مفعّل</translation>
    </message>
    <message>
        <source>enabled</source>
        <translation>مفعّل</translation>
    </message>
    <message>
        <source>Enabling protection</source>
        <translation>جارٍ تفعيل الحماية</translation>
    </message>
    <message>
        <source>Enabling...</source>
        <translation>جارٍ التفعيل...</translation>
    </message>
    <message>
        <source>Enhanced blocking - may affect some sites</source>
        <translation>حظر معزَّز - قد يؤثر في بعض المواقع</translation>
    </message>
    <message>
        <source>Enter a domain name</source>
        <translation>أدخل اسم نطاق</translation>
    </message>
    <message>
        <source>Enter a network name</source>
        <translation>أدخل اسم شبكة</translation>
    </message>
    <message>
        <source>Enter current PIN</source>
        <translation>أدخل رمز PIN الحالي</translation>
    </message>
    <message>
        <source>Enter password reset token from email</source>
        <translation>أدخل رمز إعادة تعيين كلمة المرور من البريد الإلكتروني</translation>
    </message>
    <message>
        <source>Enter PIN</source>
        <translation>أدخل رمز PIN</translation>
    </message>
    <message>
        <source>Enter Reset Token</source>
        <translation>إدخال رمز إعادة التعيين</translation>
    </message>
    <message>
        <source>Enter the 6-digit code below to verify your email.</source>
        <translation>أدخل الرمز المكوّن من ٦ أرقام أدناه للتحقق من بريدك الإلكتروني.</translation>
    </message>
    <message>
        <source>Enter your current PIN and choose a new one</source>
        <translation>أدخل رمز PIN الحالي واختر رمزًا جديدًا</translation>
    </message>
    <message>
        <source>Enter your email address and we'll send you a link to reset your password.</source>
        <translation>أدخل عنوان بريدك الإلكتروني وسنرسل إليك رابطًا لإعادة تعيين كلمة المرور.</translation>
    </message>
    <message>
        <source>Enter your password</source>
        <translation>أدخل كلمة المرور</translation>
    </message>
    <message>
        <source>Enter your password if prompted</source>
        <translation>أدخل كلمة المرور إذا طُلبت منك</translation>
    </message>
    <message>
        <source>Enter your PIN to disable parental controls. Anyone will be able to change filtering settings.</source>
        <translation>أدخل رمز PIN لتعطيل الرقابة الأبوية. سيتمكن أي شخص من تغيير إعدادات التصفية.</translation>
    </message>
    <message>
        <source>Enter your PIN to unlock
parental controls</source>
        <translation>أدخل رمز PIN لفتح قفل
الرقابة الأبوية</translation>
    </message>
    <message>
        <source>Enterprise</source>
        <translation>مؤسسية</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>خطأ</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>خطأ: %1</translation>
    </message>
    <message>
        <source>Europe (GDPR)</source>
        <translation>أوروبا (GDPR)</translation>
    </message>
    <message>
        <source>Everything except debug messages.</source>
        <translation>كل شيء باستثناء رسائل التصحيح.</translation>
    </message>
    <message>
        <source>Everything is Working</source>
        <translation>كل شيء يعمل</translation>
    </message>
    <message>
        <source>Everything, debug messages included. Use it only while investigating a problem.</source>
        <translation>كل شيء، بما في ذلك رسائل التصحيح. استخدمه فقط أثناء التحقيق في مشكلة.</translation>
    </message>
    <message>
        <source>exception.linkedinEmbeds.title</source>
        <translation>‏محتوى LinkedIn المضمّن وتسجيل الدخول</translation>
    </message>
    <message>
        <source>exception.metaGraph.title</source>
        <translation>‏تعليقات Facebook وInstagram</translation>
    </message>
    <message>
        <source>exception.metaLogin.title</source>
        <translation>‏تسجيل الدخول باستخدام Facebook</translation>
    </message>
    <message>
        <source>exception.whatsapp.title</source>
        <translation>‏واتساب</translation>
    </message>
    <message>
        <source>Exceptions</source>
        <translation>الاستثناءات</translation>
    </message>
    <message>
        <source>Exceptions apply only to the V4 blocklist.</source>
        <translation>تنطبق الاستثناءات على قائمة الحظر V4 فقط.</translation>
    </message>
    <message>
        <source>Exceptions never change how Ferrow and system services are handled.</source>
        <translation>لا تغيّر الاستثناءات أبدًا طريقة التعامل مع Ferrow وخدمات النظام.</translation>
    </message>
    <message>
        <source>Expert Mode</source>
        <translation>وضع الخبراء</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>منتهية الصلاحية</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>تنتهي الصلاحية</translation>
    </message>
    <message>
        <source>Extended TikTok tracking protection</source>
        <translation>حماية موسّعة من تتبع TikTok</translation>
    </message>
    <message>
        <source>Extension loaded</source>
        <translation>الإصدار المحمَّل في الامتداد</translation>
    </message>
    <message>
        <source>Extensions Disabled</source>
        <translation>الامتدادات معطّلة</translation>
    </message>
    <message>
        <source>Facebook</source>
        <translation>‏Facebook</translation>
    </message>
    <message>
        <source>FAILED</source>
        <translation>فشل</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>فشل</translation>
    </message>
    <message>
        <source>Failed to clean up system files: %1</source>
        <translation>تعذّر تنظيف ملفات النظام: %1</translation>
    </message>
    <message>
        <source>Failed to connect to Ferrow daemon</source>
        <translation>تعذّر الاتصال بالخدمة الخلفية لـ Ferrow</translation>
    </message>
    <message>
        <source>Failed to disable protection</source>
        <translation>تعذّر تعطيل الحماية</translation>
    </message>
    <message>
        <source>Failed to enable protection</source>
        <translation>تعذّر تفعيل الحماية</translation>
    </message>
    <message>
        <source>Failed to encode configuration data.</source>
        <translation>تعذّر ترميز بيانات الإعداد.</translation>
    </message>
    <message>
        <source>Failed to encode message</source>
        <translation>تعذّر ترميز الرسالة</translation>
    </message>
    <message>
        <source>Failed to unlock: %1</source>
        <translation>تعذّر فتح القفل: %1</translation>
    </message>
    <message>
        <source>Failed to update domain: %1</source>
        <translation>تعذّر تحديث النطاق: %1</translation>
    </message>
    <message>
        <source>Failed to write configuration</source>
        <translation>تعذّرت كتابة الإعدادات</translation>
    </message>
    <message>
        <source>Fair</source>
        <translation>مقبولة</translation>
    </message>
    <message>
        <source>Fast, secure access to your account</source>
        <translation>وصول سريع وآمن إلى حسابك</translation>
    </message>
    <message>
        <source>Ferrow</source>
        <translation>‏Ferrow</translation>
    </message>
    <message>
        <source>Ferrow %@</source>
        <translation>‏Ferrow %@</translation>
    </message>
    <message>
        <source>Ferrow by Zunia</source>
        <translation>‏Ferrow من Zunia</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection active</source>
        <translation>‏Ferrow من Zunia، الحماية نشطة</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection paused</source>
        <translation>‏Ferrow من Zunia، الحماية متوقفة مؤقتًا</translation>
    </message>
    <message>
        <source>Ferrow by Zunia, protection unavailable</source>
        <translation>‏Ferrow من Zunia، الحماية غير متاحة</translation>
    </message>
    <message>
        <source>Ferrow Content Filter starts once you approve</source>
        <translation>يبدأ مرشح محتوى Ferrow بعد موافقتك</translation>
    </message>
    <message>
        <source>Ferrow DNS Proxy starts once you approve</source>
        <translation>يبدأ وكيل DNS في Ferrow بعد موافقتك</translation>
    </message>
    <message>
        <source>Ferrow Enabled</source>
        <translation>تم تفعيل Ferrow</translation>
    </message>
    <message>
        <source>Ferrow has not finished checking protection. The DNS proxy and the content filter run as system services: quitting leaves them as they are.</source>
        <translation>لم ينتهِ Ferrow بعد من فحص الحماية. يعمل وكيل DNS ومرشح المحتوى كخدمات نظام: الإنهاء يتركهما على حالهما.</translation>
    </message>
    <message>
        <source>Ferrow is installed. A few steps switch its protection on.</source>
        <translation>تم تثبيت Ferrow. بضع خطوات فقط لتشغيل الحماية.</translation>
    </message>
    <message>
        <source>Ferrow is now blocking ads, trackers, and threats.</source>
        <translation>يحظر Ferrow الآن الإعلانات والمتتبعات والتهديدات.</translation>
    </message>
    <message>
        <source>Ferrow is still running</source>
        <translation>لا يزال Ferrow يعمل</translation>
    </message>
    <message>
        <source>Ferrow lives in your system tray. Click the icon anytime to check your protection status.</source>
        <translation>يوجد Ferrow في علبة النظام. انقر على الأيقونة في أي وقت للتحقق من حالة الحماية.</translation>
    </message>
    <message>
        <source>Ferrow may not change files in this folder.</source>
        <translation>لا يُسمح لـ Ferrow بتغيير الملفات في هذا المجلد.</translation>
    </message>
    <message>
        <source>Ferrow needs location access to identify Wi-Fi networks and automatically disable filtering on trusted networks.</source>
        <translation>يحتاج Ferrow إلى الوصول إلى الموقع للتعرّف على شبكات Wi-Fi وتعطيل التصفية تلقائيًا على الشبكات الموثوقة.</translation>
    </message>
    <message>
        <source>Ferrow Paused</source>
        <translation>‏Ferrow متوقف مؤقتًا</translation>
    </message>
    <message>
        <source>Ferrow Setup</source>
        <translation>إعداد Ferrow</translation>
    </message>
    <message>
        <source>Ferrow Update Available</source>
        <translation>يتوفر تحديث لـ Ferrow</translation>
    </message>
    <message>
        <source>Ferrow: Checking protection</source>
        <translation>‏Ferrow: جارٍ التحقق من الحماية</translation>
    </message>
    <message>
        <source>Ferrow: Downloading blocklist</source>
        <translation>‏Ferrow: جارٍ تنزيل قائمة الحظر</translation>
    </message>
    <message>
        <source>Ferrow: Protection active</source>
        <translation>‏Ferrow: الحماية نشطة</translation>
    </message>
    <message>
        <source>Ferrow: Protection active, something needs your attention</source>
        <translation>‏Ferrow: الحماية نشطة، وهناك ما يحتاج إلى انتباهك</translation>
    </message>
    <message>
        <source>Ferrow: Protection not working</source>
        <translation>‏Ferrow: الحماية لا تعمل</translation>
    </message>
    <message>
        <source>Ferrow: Protection paused</source>
        <translation>‏Ferrow: الحماية متوقفة مؤقتًا</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>المرشح</translation>
    </message>
    <message>
        <source>Filter Ext</source>
        <translation>امتداد المرشح</translation>
    </message>
    <message>
        <source>Filtering active</source>
        <translation>التصفية نشطة</translation>
    </message>
    <message>
        <source>Filtering automatically resumes when you leave a trusted network.</source>
        <translation>تُستأنف التصفية تلقائيًا عند مغادرة شبكة موثوقة.</translation>
    </message>
    <message>
        <source>filtering continues with cached data</source>
        <translation>تستمر التصفية بالبيانات المخزنة مؤقتًا</translation>
    </message>
    <message>
        <source>Filtering disabled on %1</source>
        <translation>التصفية معطّلة على %1</translation>
    </message>
    <message>
        <source>Filtering disabled on trusted network</source>
        <translation>التصفية معطّلة على شبكة موثوقة</translation>
    </message>
    <message>
        <source>Filtering for this app</source>
        <translation>التصفية لهذا التطبيق</translation>
    </message>
    <message>
        <source>Filtering will resume when you leave this network</source>
        <translation>ستُستأنف التصفية عند مغادرة هذه الشبكة</translation>
    </message>
    <message>
        <source>Filters all DNS queries on your computer to block ads, trackers, and malicious domains before they can load.</source>
        <translation>يصفّي جميع استعلامات DNS على الكمبيوتر لحظر الإعلانات والمتتبعات والنطاقات الضارة قبل تحميلها.</translation>
    </message>
    <message>
        <source>Fine-tune your protection by enabling individual category blocklists.</source>
        <translation>اضبط حمايتك بدقة بتفعيل قوائم حظر الفئات كلٌّ على حدة.</translation>
    </message>
    <message>
        <source>Finish setting up your account</source>
        <translation>أكمل إعداد حسابك</translation>
    </message>
    <message>
        <source>Follow these steps:</source>
        <translation>اتبع هذه الخطوات:</translation>
    </message>
    <message>
        <source>Force Refresh JWT</source>
        <translation>فرض تحديث JWT</translation>
    </message>
    <message>
        <source>Force Update</source>
        <translation>فرض التحديث</translation>
    </message>
    <message>
        <source>Forgot Password</source>
        <translation>نسيت كلمة المرور</translation>
    </message>
    <message>
        <source>Forgot Password?</source>
        <translation>نسيت كلمة المرور؟</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>كامل</translation>
    </message>
    <message>
        <source>Gambling</source>
        <translation>القمار</translation>
    </message>
    <message>
        <source>Gambling (Medium)</source>
        <translation>القمار (متوسط)</translation>
    </message>
    <message>
        <source>Get alerts for important events</source>
        <translation>تلقَّ تنبيهات بالأحداث المهمة</translation>
    </message>
    <message>
        <source>Give your device a name</source>
        <translation>سمِّ جهازك</translation>
    </message>
    <message>
        <source>Give your passkey a name</source>
        <translation>سمِّ مفتاح المرور</translation>
    </message>
    <message>
        <source>Good</source>
        <translation>جيدة</translation>
    </message>
    <message>
        <source>Grant location access to see network name and enable trusted network detection</source>
        <translation>امنح الوصول إلى الموقع لرؤية اسم الشبكة وتفعيل اكتشاف الشبكات الموثوقة</translation>
    </message>
    <message>
        <source>Grant Permission</source>
        <translation>منح الإذن</translation>
    </message>
    <message>
        <source>Hide addresses</source>
        <translation>إخفاء العناوين</translation>
    </message>
    <message>
        <source>Hides this page again. Click the version row in Settings seven times to bring it back.</source>
        <translation>يخفي هذه الصفحة مرة أخرى. انقر على صف الإصدار في الإعدادات سبع مرات لإظهارها من جديد.</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>الرئيسية</translation>
    </message>
    <message>
        <source>Hovered</source>
        <translation>عند التمرير</translation>
    </message>
    <message>
        <source>How often the app asks the daemon for a blocklist update. The default is every 6 hours.</source>
        <translation>عدد مرات طلب التطبيق تحديث قائمة الحظر من الخدمة الخلفية. الافتراضي كل ٦ ساعات.</translation>
    </message>
    <message>
        <source>Huawei Tracking</source>
        <translation>تتبع Huawei</translation>
    </message>
    <message>
        <source>I agree to the</source>
        <translation>أوافق على</translation>
    </message>
    <message>
        <source>Icon State Override</source>
        <translation>تجاوز حالة الأيقونة</translation>
    </message>
    <message>
        <source>Ideal for school and workplace networks that have their own content filtering.</source>
        <translation>مثالي لشبكات المدارس وأماكن العمل التي لديها تصفية محتوى خاصة بها.</translation>
    </message>
    <message>
        <source>in %1 day</source>
        <translation>بعد %1 يوم</translation>
    </message>
    <message>
        <source>in %1 days</source>
        <translation>بعد %1 أيام</translation>
    </message>
    <message>
        <source>in %1 hr.</source>
        <translation>بعد %1 ساعة</translation>
    </message>
    <message>
        <source>in %1 min.</source>
        <translation>بعد %1 دقيقة</translation>
    </message>
    <message>
        <source>in %1 mo.</source>
        <translation>بعد %1 شهر</translation>
    </message>
    <message>
        <source>in %1 sec.</source>
        <translation>بعد %1 ثانية</translation>
    </message>
    <message>
        <source>in %1 wk.</source>
        <translation>بعد %1 أسبوع</translation>
    </message>
    <message>
        <source>in %1 yr.</source>
        <translation>بعد %1 سنة</translation>
    </message>
    <message>
        <source>in %1d</source>
        <translation>بعد %1 يوم</translation>
    </message>
    <message>
        <source>in %1h</source>
        <translation>بعد %1 س</translation>
    </message>
    <message>
        <source>in %1m</source>
        <translation>بعد %1 د</translation>
    </message>
    <message>
        <source>in %1mo</source>
        <translation>بعد %1 شهر</translation>
    </message>
    <message>
        <source>in %1s</source>
        <translation>بعد %1 ث</translation>
    </message>
    <message>
        <source>in %1w</source>
        <translation>بعد %1 أسبوع</translation>
    </message>
    <message>
        <source>in %1y</source>
        <translation>بعد %1 سنة</translation>
    </message>
    <message>
        <source>in %lld days</source>
        <translation>بعد %lld أيام</translation>
    </message>
    <message>
        <source>in %lld hr.</source>
        <translation>بعد %lld ساعة</translation>
    </message>
    <message>
        <source>in %lld min.</source>
        <translation>بعد %lld دقيقة</translation>
    </message>
    <message>
        <source>in %lld mo.</source>
        <translation>بعد %lld شهر</translation>
    </message>
    <message>
        <source>in %lld sec.</source>
        <translation>بعد %lld ثانية</translation>
    </message>
    <message>
        <source>in %lld wk.</source>
        <translation>بعد %lld أسبوع</translation>
    </message>
    <message>
        <source>in %lld yr.</source>
        <translation>بعد %lld سنة</translation>
    </message>
    <message>
        <source>included</source>
        <translation>مُضمَّن</translation>
    </message>
    <message>
        <source>Incorrect email or password.</source>
        <translation>البريد الإلكتروني أو كلمة المرور غير صحيحة.</translation>
    </message>
    <message>
        <source>Incorrect PIN</source>
        <translation>رمز PIN غير صحيح</translation>
    </message>
    <message>
        <source>Instagram</source>
        <translation>‏Instagram</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>تثبيت</translation>
    </message>
    <message>
        <source>Install Now</source>
        <translation>التثبيت الآن</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>تثبيت التحديث</translation>
    </message>
    <message>
        <source>Install update version %1</source>
        <translation>تثبيت التحديث، الإصدار %1</translation>
    </message>
    <message>
        <source>Installation Complete</source>
        <translation>اكتمل التثبيت</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>مثبّت</translation>
    </message>
    <message>
        <source>Invalid current PIN</source>
        <translation>رمز PIN الحالي غير صالح</translation>
    </message>
    <message>
        <source>Invalid PIN</source>
        <translation>رمز PIN غير صالح</translation>
    </message>
    <message>
        <source>Invalid WebSocket URL</source>
        <translation>عنوان URL غير صالح لـ WebSocket</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>الآن</translation>
    </message>
    <message>
        <source>Keep Ferrow running: it starts again if it stops, and quitting only closes its windows</source>
        <translation>إبقاء Ferrow قيد التشغيل: يُعاد تشغيله إذا توقف، والإنهاء يغلق نوافذه فقط</translation>
    </message>
    <message>
        <source>Keep me updated on new features and improvements</source>
        <translation>أبقِني على اطلاع بالميزات والتحسينات الجديدة</translation>
    </message>
    <message>
        <source>Kept in this computer's keyring</source>
        <translation>محفوظ في سلسلة مفاتيح هذا الكمبيوتر</translation>
    </message>
    <message>
        <source>Keyring (Refresh Tokens)</source>
        <translation>حلقة المفاتيح (رموز التحديث)</translation>
    </message>
    <message>
        <source>Keyring locked</source>
        <translation>سلسلة المفاتيح مقفلة</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>اللغة</translation>
    </message>
    <message>
        <source>Language, launch at login, expert mode, selected tab, Basic Social tile memory, exceptions note</source>
        <translation>اللغة، والتشغيل عند تسجيل الدخول، ووضع الخبراء، وعلامة التبويب المحددة، وذاكرة بطاقة التواصل الاجتماعي الأساسية، وملاحظة الاستثناءات</translation>
    </message>
    <message>
        <source>Last 24 Hours</source>
        <translation>آخر ٢٤ ساعة</translation>
    </message>
    <message>
        <source>Last 7 Days</source>
        <translation>آخر ٧ أيام</translation>
    </message>
    <message>
        <source>Last active: %1</source>
        <translation>آخر نشاط: %1</translation>
    </message>
    <message>
        <source>Last Check</source>
        <translation>آخر تحقق</translation>
    </message>
    <message>
        <source>Last Error</source>
        <translation>آخر خطأ</translation>
    </message>
    <message>
        <source>Last Update</source>
        <translation>آخر تحديث</translation>
    </message>
    <message>
        <source>Last used %1</source>
        <translation>آخر استخدام %1</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>لاحقًا</translation>
    </message>
    <message>
        <source>Launch at Login</source>
        <translation>التشغيل عند تسجيل الدخول</translation>
    </message>
    <message>
        <source>Learn More</source>
        <translation>معرفة المزيد</translation>
    </message>
    <message>
        <source>Legal</source>
        <translation>قانوني</translation>
    </message>
    <message>
        <source>LG Tracking</source>
        <translation>تتبع LG</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>خفيف</translation>
    </message>
    <message>
        <source>Light appearance</source>
        <translation>المظهر الفاتح</translation>
    </message>
    <message>
        <source>Light Protection</source>
        <translation>حماية خفيفة</translation>
    </message>
    <message>
        <source>Lightweight protection designed to help keep your family safer online. No tech skills needed.</source>
        <translation>حماية خفيفة مصممة للمساعدة في إبقاء عائلتك أكثر أمانًا على الإنترنت. دون الحاجة إلى مهارات تقنية.</translation>
    </message>
    <message>
        <source>Limited connectivity</source>
        <translation>اتصال محدود</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>مباشر</translation>
    </message>
    <message>
        <source>Loading devices...</source>
        <translation>جارٍ تحميل الأجهزة...</translation>
    </message>
    <message>
        <source>Loading passkeys...</source>
        <translation>جارٍ تحميل مفاتيح المرور...</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>جارٍ التحميل...</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>الموقع</translation>
    </message>
    <message>
        <source>Location Access Denied</source>
        <translation>تم رفض الوصول إلى الموقع</translation>
    </message>
    <message>
        <source>Location Permission Required</source>
        <translation>يلزم إذن الموقع</translation>
    </message>
    <message>
        <source>Location Required</source>
        <translation>الموقع مطلوب</translation>
    </message>
    <message>
        <source>Location Status</source>
        <translation>حالة الموقع</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>قفل</translation>
    </message>
    <message>
        <source>Lock parental controls to prevent changes</source>
        <translation>اقفل الرقابة الأبوية لمنع التغييرات</translation>
    </message>
    <message>
        <source>Lock Settings</source>
        <translation>قفل الإعدادات</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>قفل الإعدادات</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>مقفل</translation>
    </message>
    <message>
        <source>Locking</source>
        <translation>جارٍ القفل</translation>
    </message>
    <message>
        <source>Logging Level</source>
        <translation>مستوى التسجيل</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>السجلات</translation>
    </message>
    <message>
        <source>Look for the system's authentication dialog</source>
        <translation>ابحث عن مربع حوار المصادقة الخاص بالنظام</translation>
    </message>
    <message>
        <source>Makes pages load faster</source>
        <translation>يسرّع تحميل الصفحات</translation>
    </message>
    <message>
        <source>Malware &amp; Phishing</source>
        <translation>البرمجيات الخبيثة والتصيد</translation>
    </message>
    <message>
        <source>Manage Devices</source>
        <translation>إدارة الأجهزة</translation>
    </message>
    <message>
        <source>Managed by Always-On Mode</source>
        <translation>يُدار بواسطة وضع التشغيل الدائم</translation>
    </message>
    <message>
        <source>Marketing emails</source>
        <translation>رسائل البريد التسويقية</translation>
    </message>
    <message>
        <source>Maximum ad and tracker blocking</source>
        <translation>أقصى حظر للإعلانات والمتتبعات</translation>
    </message>
    <message>
        <source>Maximum blocking - may break some sites</source>
        <translation>أقصى حظر - قد يعطّل بعض المواقع</translation>
    </message>
    <message>
        <source>Maximum threat protection - comprehensive blocking</source>
        <translation>أقصى حماية من التهديدات - حظر شامل</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>متوسط</translation>
    </message>
    <message>
        <source>Medium threat intelligence feed</source>
        <translation>موجز متوسط لمعلومات التهديدات</translation>
    </message>
    <message>
        <source>Meta's Graph API serves comments and feeds, and also carries engagement tracking.</source>
        <translation>تقدّم واجهة Graph API من Meta التعليقات والخلاصات، وتحمل معها أيضًا تتبّع التفاعل.</translation>
    </message>
    <message>
        <source>Microsoft Tracking</source>
        <translation>تتبع Microsoft</translation>
    </message>
    <message>
        <source>Mini</source>
        <translation>مصغّر</translation>
    </message>
    <message>
        <source>Minimal</source>
        <translation>الحد الأدنى</translation>
    </message>
    <message>
        <source>Minimal threat intelligence feed</source>
        <translation>موجز مصغّر لمعلومات التهديدات</translation>
    </message>
    <message>
        <source>Modify allowlist/blocklist</source>
        <translation>تعديل قائمة السماح/قائمة الحظر</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>غير متاح</translation>
    </message>
    <message>
        <source>Navigate to %1</source>
        <translation>الانتقال إلى %1</translation>
    </message>
    <message>
        <source>Nearby Networks</source>
        <translation>الشبكات القريبة</translation>
    </message>
    <message>
        <source>Need help?</source>
        <translation>هل تحتاج إلى مساعدة؟</translation>
    </message>
    <message>
        <source>Network Changes</source>
        <translation>تغييرات الشبكة</translation>
    </message>
    <message>
        <source>Network Diagnostics</source>
        <translation>تشخيص الشبكة</translation>
    </message>
    <message>
        <source>Network error. Please check your connection.</source>
        <translation>خطأ في الشبكة. يُرجى التحقق من اتصالك.</translation>
    </message>
    <message>
        <source>Network name (SSID)</source>
        <translation>اسم الشبكة (SSID)</translation>
    </message>
    <message>
        <source>Network name contains invalid characters</source>
        <translation>يحتوي اسم الشبكة على أحرف غير صالحة</translation>
    </message>
    <message>
        <source>Network name is too long (max 32 bytes)</source>
        <translation>اسم الشبكة طويل جدًا (٣٢ بايت كحد أقصى)</translation>
    </message>
    <message>
        <source>Network name unavailable — this may be a hidden network</source>
        <translation>اسم الشبكة غير متاح — قد تكون شبكة مخفية</translation>
    </message>
    <message>
        <source>Network names (SSIDs) can be spoofed. Use this feature only for networks you trust.</source>
        <translation>يمكن انتحال أسماء الشبكات (SSID). استخدم هذه الميزة فقط مع الشبكات التي تثق بها.</translation>
    </message>
    <message>
        <source>Network Security</source>
        <translation>أمان الشبكة</translation>
    </message>
    <message>
        <source>Network Settings</source>
        <translation>إعدادات الشبكة</translation>
    </message>
    <message>
        <source>Network Type</source>
        <translation>نوع الشبكة</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>أبدًا</translation>
    </message>
    <message>
        <source>New</source>
        <translation>جديد</translation>
    </message>
    <message>
        <source>New Domains</source>
        <translation>النطاقات الجديدة</translation>
    </message>
    <message>
        <source>New Name</source>
        <translation>الاسم الجديد</translation>
    </message>
    <message>
        <source>New Password</source>
        <translation>كلمة المرور الجديدة</translation>
    </message>
    <message>
        <source>New PIN</source>
        <translation>رمز PIN الجديد</translation>
    </message>
    <message>
        <source>New PIN must be different</source>
        <translation>يجب أن يختلف رمز PIN الجديد عن الحالي</translation>
    </message>
    <message>
        <source>Newest %1 matches of %2 logged queries</source>
        <translation>أحدث %1 من النتائج في %2 من الاستعلامات المسجّلة</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>التالي</translation>
    </message>
    <message>
        <source>No</source>
        <translation>لا</translation>
    </message>
    <message>
        <source>No app activity recorded yet</source>
        <translation>لم يُسجَّل أي نشاط للتطبيقات بعد</translation>
    </message>
    <message>
        <source>No blocked domains yet</source>
        <translation>لا توجد نطاقات محظورة بعد</translation>
    </message>
    <message>
        <source>No blocked queries yet</source>
        <translation>لا توجد استعلامات محظورة بعد</translation>
    </message>
    <message>
        <source>No connection - using cached data</source>
        <translation>لا يوجد اتصال - يجري استخدام البيانات المخزنة مؤقتًا</translation>
    </message>
    <message>
        <source>No data yet</source>
        <translation>لا توجد بيانات بعد</translation>
    </message>
    <message>
        <source>No Devices Protected</source>
        <translation>لا توجد أجهزة محمية</translation>
    </message>
    <message>
        <source>No dialog? Click 'Open Help Page' below</source>
        <translation>لا يظهر مربع حوار؟ انقر على «فتح صفحة المساعدة» أدناه</translation>
    </message>
    <message>
        <source>No DNS Queries</source>
        <translation>لا توجد استعلامات DNS</translation>
    </message>
    <message>
        <source>No domain among %1 logged queries contains “%2”.</source>
        <translation>لا يوجد نطاق في %1 من الاستعلامات المسجّلة يحتوي على «%2».</translation>
    </message>
    <message>
        <source>No logged query passes this filter.</source>
        <translation>لا يوجد استعلام مسجّل يطابق هذا المرشّح.</translation>
    </message>
    <message>
        <source>No Matching Queries</source>
        <translation>لا توجد استعلامات مطابقة</translation>
    </message>
    <message>
        <source>No more than 8 digits</source>
        <translation>٨ أرقام كحد أقصى</translation>
    </message>
    <message>
        <source>No nearby networks found</source>
        <translation>لم يُعثر على شبكات قريبة</translation>
    </message>
    <message>
        <source>No networks configured</source>
        <translation>لا توجد شبكات مُعدّة</translation>
    </message>
    <message>
        <source>No passkey credential was returned.</source>
        <translation>لم تُرجَع أي بيانات اعتماد لمفتاح المرور.</translation>
    </message>
    <message>
        <source>No Passkeys</source>
        <translation>لا توجد مفاتيح مرور</translation>
    </message>
    <message>
        <source>No password needed</source>
        <translation>دون الحاجة إلى كلمة مرور</translation>
    </message>
    <message>
        <source>No trusted networks</source>
        <translation>لا توجد شبكات موثوقة</translation>
    </message>
    <message>
        <source>No valid verification code found. Please request a new one.</source>
        <translation>لم يُعثر على رمز تحقق صالح. يُرجى طلب رمز جديد.</translation>
    </message>
    <message>
        <source>No website data recorded yet</source>
        <translation>لم تُسجَّل أي بيانات مواقع ويب بعد</translation>
    </message>
    <message>
        <source>None</source>
        <translation>لا شيء</translation>
    </message>
    <message>
        <source>None (not logged in)</source>
        <translation>لا شيء (لم يتم تسجيل الدخول)</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>عادي</translation>
    </message>
    <message>
        <source>Normal Protection</source>
        <translation>حماية عادية</translation>
    </message>
    <message>
        <source>Not a valid domain name</source>
        <translation>ليس اسم نطاق صالحًا</translation>
    </message>
    <message>
        <source>Not authenticated. Please sign in.</source>
        <translation>لم تتم المصادقة. يُرجى تسجيل الدخول.</translation>
    </message>
    <message>
        <source>Not blocking</source>
        <translation>لا يحظر</translation>
    </message>
    <message>
        <source>Not connected to Wi-Fi</source>
        <translation>غير متصل بشبكة Wi-Fi</translation>
    </message>
    <message>
        <source>Not Determined</source>
        <translation>لم يُحدَّد</translation>
    </message>
    <message>
        <source>Not downloaded yet</source>
        <translation>لم يتم التنزيل بعد</translation>
    </message>
    <message>
        <source>Not Installed</source>
        <translation>غير مثبّت</translation>
    </message>
    <message>
        <source>Not trusted while parental controls are locked: it must first be confirmed on this network with the PIN.</source>
        <translation>غير موثوقة أثناء قفل الرقابة الأبوية: يجب أولًا تأكيدها على هذه الشبكة باستخدام رمز PIN.</translation>
    </message>
    <message>
        <source>not verified</source>
        <translation>لم يتم التحقق</translation>
    </message>
    <message>
        <source>Nothing protects this computer yet: Ferrow's set-up is not complete. Open Ferrow again to finish it.</source>
        <translation>لا شيء يحمي هذا الكمبيوتر بعد: لم يكتمل إعداد Ferrow. افتح Ferrow مجددًا لإكماله.</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>الإشعارات</translation>
    </message>
    <message>
        <source>Notify when a downloaded blocklist makes protection active</source>
        <translation>الإشعار عندما تُفعّل قائمة حظر مُنزَّلة الحماية</translation>
    </message>
    <message>
        <source>Notify when joining or leaving trusted networks</source>
        <translation>الإشعار عند الانضمام إلى الشبكات الموثوقة أو مغادرتها</translation>
    </message>
    <message>
        <source>Notify when protection is enabled or paused</source>
        <translation>الإشعار عند تفعيل الحماية أو إيقافها مؤقتًا</translation>
    </message>
    <message>
        <source>now</source>
        <translation>الآن</translation>
    </message>
    <message>
        <source>Now enable the Content Filter Extension for complete protection.</source>
        <translation>فعّل الآن امتداد مرشح المحتوى لحماية كاملة.</translation>
    </message>
    <message>
        <source>Now let's enable DNS filtering to start blocking ads and trackers.</source>
        <translation>لنفعّل الآن تصفية DNS لبدء حظر الإعلانات والمتتبعات.</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains (+%@ new).</source>
        <translation>الحماية الآن من %@ نطاق (+%@ جديد).</translation>
    </message>
    <message>
        <source>Now protecting against %@ domains.</source>
        <translation>الحماية الآن من %@ نطاق.</translation>
    </message>
    <message>
        <source>Numbers only</source>
        <translation>أرقام فقط</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>إيقاف</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>غير متصل</translation>
    </message>
    <message>
        <source>Offline (%1)</source>
        <translation>غير متصل (%1)</translation>
    </message>
    <message>
        <source>Offline mode</source>
        <translation>وضع عدم الاتصال</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>موافق</translation>
    </message>
    <message>
        <source>On, locked</source>
        <translation>مفعّل، مقفل</translation>
    </message>
    <message>
        <source>On, unlocked</source>
        <translation>مفعّل، غير مقفل</translation>
    </message>
    <message>
        <source>Onboarding Tour</source>
        <translation>الجولة التعريفية</translation>
    </message>
    <message>
        <source>One last step! Enable the content filter for complete protection.</source>
        <translation>خطوة أخيرة! فعّل مرشح المحتوى لحماية كاملة.</translation>
    </message>
    <message>
        <source>Only members of the group “%1” can see statistics and the query log. Protection is not affected.</source>
        <translation>يمكن لأعضاء المجموعة «%1» فقط رؤية الإحصاءات وسجل الاستعلامات. لا تتأثر الحماية بذلك.</translation>
    </message>
    <message>
        <source>Only members of the group “%1” see statistics.</source>
        <translation>يرى أعضاء المجموعة «%1» فقط الإحصاءات.</translation>
    </message>
    <message>
        <source>Oops! Wrong Button</source>
        <translation>عذرًا! زر خاطئ</translation>
    </message>
    <message>
        <source>Open Ferrow</source>
        <translation>فتح Ferrow</translation>
    </message>
    <message>
        <source>Open Ferrow in a window</source>
        <translation>فتح Ferrow في نافذة</translation>
    </message>
    <message>
        <source>Open Help Page</source>
        <translation>فتح صفحة المساعدة</translation>
    </message>
    <message>
        <source>Open in window</source>
        <translation>فتح في نافذة</translation>
    </message>
    <message>
        <source>Open Settings</source>
        <translation>فتح الإعدادات</translation>
    </message>
    <message>
        <source>Open Source</source>
        <translation>المصدر المفتوح</translation>
    </message>
    <message>
        <source>Open Source Acknowledgments</source>
        <translation>شكر وتقدير للمصادر المفتوحة</translation>
    </message>
    <message>
        <source>Opened earlier</source>
        <translation>فُتحت سابقًا</translation>
    </message>
    <message>
        <source>Opens Ferrow's set-up</source>
        <translation>يفتح إعداد Ferrow</translation>
    </message>
    <message>
        <source>Opens the repair of Ferrow's set-up</source>
        <translation>يفتح إصلاح إعداد Ferrow</translation>
    </message>
    <message>
        <source>Operation timed out</source>
        <translation>انتهت مهلة العملية</translation>
    </message>
    <message>
        <source>Optional</source>
        <translation>اختياري</translation>
    </message>
    <message>
        <source>or</source>
        <translation>أو</translation>
    </message>
    <message>
        <source>Or select individually:</source>
        <translation>أو اختر كلًّا على حدة:</translation>
    </message>
    <message>
        <source>Other AI Services</source>
        <translation>خدمات الذكاء الاصطناعي الأخرى</translation>
    </message>
    <message>
        <source>Other Apps</source>
        <translation>تطبيقات أخرى</translation>
    </message>
    <message>
        <source>Other Devices</source>
        <translation>الأجهزة الأخرى</translation>
    </message>
    <message>
        <source>Other Social Networks</source>
        <translation>شبكات التواصل الاجتماعي الأخرى</translation>
    </message>
    <message>
        <source>Parental control is not enabled</source>
        <translation>الرقابة الأبوية غير مفعّلة</translation>
    </message>
    <message>
        <source>Parental control is on, but its PIN could not be read. An administrator must reset parental control before a new PIN can be set.</source>
        <translation>الرقابة الأبوية مفعّلة، لكن تعذّرت قراءة رمز PIN الخاص بها. يجب على المسؤول إعادة تعيين الرقابة الأبوية قبل تعيين رمز PIN جديد.</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>الرقابة الأبوية</translation>
    </message>
    <message>
        <source>Parental controls are active. Click to enter PIN and unlock settings.</source>
        <translation>أدوات الرقابة الأبوية مفعّلة. انقر لإدخال رمز PIN وفتح الإعدادات.</translation>
    </message>
    <message>
        <source>Parental controls are locked, so Ferrow keeps running. Start Ferrow again to open its window; unlock the settings there to quit.</source>
        <translation>الرقابة الأبوية مقفلة، لذا يستمر Ferrow في العمل. شغّل Ferrow مرة أخرى لفتح نافذته، ثم ألغِ قفل الإعدادات فيها للإنهاء.</translation>
    </message>
    <message>
        <source>Parental controls are not enabled</source>
        <translation>الرقابة الأبوية غير مفعّلة</translation>
    </message>
    <message>
        <source>Parental Controls Disabled</source>
        <translation>الرقابة الأبوية معطّلة</translation>
    </message>
    <message>
        <source>Parental Controls Enabled</source>
        <translation>الرقابة الأبوية مفعّلة</translation>
    </message>
    <message>
        <source>Passkey</source>
        <translation>مفتاح المرور</translation>
    </message>
    <message>
        <source>Passkey Added!</source>
        <translation>تمت إضافة مفتاح المرور!</translation>
    </message>
    <message>
        <source>Passkey Name</source>
        <translation>اسم مفتاح المرور</translation>
    </message>
    <message>
        <source>Passkey name</source>
        <translation>اسم مفتاح المرور</translation>
    </message>
    <message>
        <source>Passkey Promotion</source>
        <translation>الترويج لمفتاح المرور</translation>
    </message>
    <message>
        <source>Passkeys</source>
        <translation>مفاتيح المرور</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>كلمة المرور</translation>
    </message>
    <message>
        <source>Password requirements: all 5 requirements met</source>
        <translation>متطلبات كلمة المرور: تم استيفاء المتطلبات الخمسة كلها</translation>
    </message>
    <message>
        <source>Password Reset!</source>
        <translation>تمت إعادة تعيين كلمة المرور!</translation>
    </message>
    <message>
        <source>Password strength: Fair or better</source>
        <translation>قوة كلمة المرور: مقبولة أو أفضل</translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation>كلمتا المرور غير متطابقتين</translation>
    </message>
    <message>
        <source>Passwords match</source>
        <translation>كلمتا المرور متطابقتان</translation>
    </message>
    <message>
        <source>Passwords must match</source>
        <translation>يجب أن تتطابق كلمتا المرور</translation>
    </message>
    <message>
        <source>Paste the reset token from your email</source>
        <translation>الصق رمز إعادة التعيين من بريدك الإلكتروني</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>إيقاف مؤقت</translation>
    </message>
    <message>
        <source>Pause live updates</source>
        <translation>إيقاف التحديثات المباشرة مؤقتًا</translation>
    </message>
    <message>
        <source>Pause protection</source>
        <translation>إيقاف الحماية مؤقتًا</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>متوقف مؤقتًا</translation>
    </message>
    <message>
        <source>Pausing protection</source>
        <translation>جارٍ إيقاف الحماية مؤقتًا</translation>
    </message>
    <message>
        <source>Pausing...</source>
        <translation>جارٍ الإيقاف المؤقت...</translation>
    </message>
    <message>
        <source>Pending</source>
        <translation>قيد الانتظار</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>رمز PIN</translation>
    </message>
    <message>
        <source>PIN changed successfully!</source>
        <translation>تم تغيير رمز PIN بنجاح!</translation>
    </message>
    <message>
        <source>PIN must be 4-8 digits</source>
        <translation>يجب أن يتكون رمز PIN من ٤ إلى ٨ أرقام</translation>
    </message>
    <message>
        <source>PINs don't match</source>
        <translation>رمزا PIN غير متطابقين</translation>
    </message>
    <message>
        <source>PINs match</source>
        <translation>رمزا PIN متطابقان</translation>
    </message>
    <message>
        <source>Piracy</source>
        <translation>القرصنة</translation>
    </message>
    <message>
        <source>Please approve the Content Filter Extension in the authentication dialog.</source>
        <translation>يُرجى الموافقة على امتداد مرشح المحتوى في مربع حوار المصادقة.</translation>
    </message>
    <message>
        <source>Please approve the DNS Proxy Extension in the authentication dialog.</source>
        <translation>يُرجى الموافقة على امتداد وكيل DNS في مربع حوار المصادقة.</translation>
    </message>
    <message>
        <source>Please choose a data region to continue.</source>
        <translation>يُرجى اختيار منطقة البيانات للمتابعة.</translation>
    </message>
    <message>
        <source>Please choose a valid data region.</source>
        <translation>يُرجى اختيار منطقة بيانات صالحة.</translation>
    </message>
    <message>
        <source>Please enable the Content Filter in the authentication dialog.</source>
        <translation>يُرجى تفعيل مرشح المحتوى في مربع حوار المصادقة.</translation>
    </message>
    <message>
        <source>Please enter a valid email address</source>
        <translation>يُرجى إدخال عنوان بريد إلكتروني صالح</translation>
    </message>
    <message>
        <source>Please select a data region</source>
        <translation>يُرجى تحديد منطقة البيانات</translation>
    </message>
    <message>
        <source>Please sign in to manage devices.</source>
        <translation>يُرجى تسجيل الدخول لإدارة الأجهزة.</translation>
    </message>
    <message>
        <source>Pop-up Ads</source>
        <translation>الإعلانات المنبثقة</translation>
    </message>
    <message>
        <source>Powers embedded LinkedIn content and Sign in with LinkedIn, and tracks it.</source>
        <translation>تشغّل محتوى LinkedIn المضمَّن وتسجيل الدخول عبر LinkedIn، وتتتبّعهما أيضًا.</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>جارٍ التحضير</translation>
    </message>
    <message>
        <source>Present</source>
        <translation>موجود</translation>
    </message>
    <message>
        <source>Pressed</source>
        <translation>عند الضغط</translation>
    </message>
    <message>
        <source>Prevent DNS filter bypasses</source>
        <translation>منع التحايل على تصفية DNS</translation>
    </message>
    <message>
        <source>Primary</source>
        <translation>أساسي</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>سياسة الخصوصية</translation>
    </message>
    <message>
        <source>Pro</source>
        <translation>‏Pro</translation>
    </message>
    <message>
        <source>Pro Protection</source>
        <translation>حماية Pro</translation>
    </message>
    <message>
        <source>Pro++</source>
        <translation>‏Pro++‎</translation>
    </message>
    <message>
        <source>Pro++ Protection</source>
        <translation>حماية Pro++‎</translation>
    </message>
    <message>
        <source>Process %1</source>
        <translation>العملية %1</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>جارٍ المعالجة...</translation>
    </message>
    <message>
        <source>Product Updates</source>
        <translation>تحديثات المنتج</translation>
    </message>
    <message>
        <source>Protect settings with a PIN</source>
        <translation>احمِ الإعدادات برمز PIN</translation>
    </message>
    <message>
        <source>Protected</source>
        <translation>محمي</translation>
    </message>
    <message>
        <source>Protected names are always allowed</source>
        <translation>الأسماء المحمية مسموح بها دائمًا</translation>
    </message>
    <message>
        <source>Protected Settings</source>
        <translation>الإعدادات المحمية</translation>
    </message>
    <message>
        <source>Protecting you from %@ domains.</source>
        <translation>يحميك من %@ نطاق.</translation>
    </message>
    <message>
        <source>Protection</source>
        <translation>الحماية</translation>
    </message>
    <message>
        <source>Protection Active</source>
        <translation>الحماية نشطة</translation>
    </message>
    <message>
        <source>Protection Changes</source>
        <translation>تغييرات الحماية</translation>
    </message>
    <message>
        <source>Protection Enabled</source>
        <translation>تم تفعيل الحماية</translation>
    </message>
    <message>
        <source>Protection is enabled. Click to pause.</source>
        <translation>الحماية مفعّلة. انقر للإيقاف المؤقت.</translation>
    </message>
    <message>
        <source>Protection is not working now, and quitting leaves it so. Open Ferrow again to repair it.</source>
        <translation>الحماية لا تعمل الآن، والإنهاء يبقيها كذلك. افتح Ferrow مجددًا لإصلاحها.</translation>
    </message>
    <message>
        <source>Protection is paused until the set-up is complete. Click to set up.</source>
        <translation>الحماية متوقفة مؤقتًا حتى يكتمل الإعداد. انقر للإعداد.</translation>
    </message>
    <message>
        <source>Protection is paused. Click to resume.</source>
        <translation>الحماية متوقفة مؤقتًا. انقر للاستئناف.</translation>
    </message>
    <message>
        <source>Protection Level</source>
        <translation>مستوى الحماية</translation>
    </message>
    <message>
        <source>Protection Locked</source>
        <translation>الحماية مقفلة</translation>
    </message>
    <message>
        <source>Protection Not Changed</source>
        <translation>لم تتغير الحماية</translation>
    </message>
    <message>
        <source>Protection Paused</source>
        <translation>الحماية متوقفة مؤقتًا</translation>
    </message>
    <message>
        <source>Protection paused. Your DNS queries are no longer filtered.</source>
        <translation>الحماية متوقفة مؤقتًا. لم تعد استعلامات DNS الخاصة بك تُصفّى.</translation>
    </message>
    <message>
        <source>Protection Starting</source>
        <translation>جارٍ بدء الحماية</translation>
    </message>
    <message>
        <source>Protection starting</source>
        <translation>جارٍ بدء الحماية</translation>
    </message>
    <message>
        <source>Protection starts once Ferrow's set-up is complete.</source>
        <translation>تبدأ الحماية بمجرد اكتمال إعداد Ferrow.</translation>
    </message>
    <message>
        <source>Protection starts when the first blocklist download completes.</source>
        <translation>تبدأ الحماية عند اكتمال تنزيل أول قائمة حظر.</translation>
    </message>
    <message>
        <source>Protection Statistics</source>
        <translation>إحصاءات الحماية</translation>
    </message>
    <message>
        <source>Protection stays on: the DNS proxy and the content filter keep running as system services.</source>
        <translation>تبقى الحماية مفعّلة: يستمر وكيل DNS ومرشح المحتوى في العمل كخدمات نظام.</translation>
    </message>
    <message>
        <source>Protection stays paused: quitting does not switch it back on. Open Ferrow again to enable it.</source>
        <translation>تبقى الحماية متوقفة مؤقتًا: الإنهاء لا يعيد تشغيلها. افتح Ferrow مجددًا لتفعيلها.</translation>
    </message>
    <message>
        <source>Protection toggle is locked by parental controls.</source>
        <translation>مفتاح الحماية مقفل بواسطة الرقابة الأبوية.</translation>
    </message>
    <message>
        <source>Protection Unavailable</source>
        <translation>الحماية غير متاحة</translation>
    </message>
    <message>
        <source>Protection unavailable. Open Ferrow to set up.</source>
        <translation>الحماية غير متاحة. افتح Ferrow لإعدادها.</translation>
    </message>
    <message>
        <source>Protection Updated</source>
        <translation>تم تحديث الحماية</translation>
    </message>
    <message>
        <source>Protects you from malware and phishing</source>
        <translation>يحميك من البرمجيات الخبيثة والتصيد الاحتيالي</translation>
    </message>
    <message>
        <source>Queries will appear when protection is active</source>
        <translation>ستظهر الاستعلامات عندما تكون الحماية نشطة</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>إنهاء</translation>
    </message>
    <message>
        <source>Quit Disabled (Always-On Mode)</source>
        <translation>الإنهاء معطّل (وضع التشغيل الدائم)</translation>
    </message>
    <message>
        <source>Quit Ferrow</source>
        <translation>إنهاء Ferrow</translation>
    </message>
    <message>
        <source>Quit Ferrow?</source>
        <translation>إنهاء Ferrow؟</translation>
    </message>
    <message>
        <source>Quit Locked (Parental Controls)</source>
        <translation>الإنهاء مقفل (الرقابة الأبوية)</translation>
    </message>
    <message>
        <source>Quit Protection</source>
        <translation>إنهاء الحماية</translation>
    </message>
    <message>
        <source>Quitting switches protection back on: a trusted Wi-Fi network pauses it only while Ferrow runs.</source>
        <translation>الخروج يعيد تشغيل الحماية: لا توقف شبكة Wi-Fi الموثوقة الحماية مؤقتًا إلا ما دام Ferrow قيد التشغيل.</translation>
    </message>
    <message>
        <source>Re-enter new PIN</source>
        <translation>أعد إدخال رمز PIN الجديد</translation>
    </message>
    <message>
        <source>Re-enter PIN</source>
        <translation>أعد إدخال رمز PIN</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>جاهز</translation>
    </message>
    <message>
        <source>Ready to install</source>
        <translation>جاهز للتثبيت</translation>
    </message>
    <message>
        <source>Ready to verify</source>
        <translation>جاهز للتحقق</translation>
    </message>
    <message>
        <source>Receive emails about new features and improvements</source>
        <translation>تلقَّ رسائل بريد إلكتروني حول الميزات والتحسينات الجديدة</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>المستلم</translation>
    </message>
    <message>
        <source>Recommended</source>
        <translation>موصى به</translation>
    </message>
    <message>
        <source>Recommended option</source>
        <translation>الخيار المُوصى به</translation>
    </message>
    <message>
        <source>Reconnecting to Your Account</source>
        <translation>جارٍ إعادة الاتصال بحسابك</translation>
    </message>
    <message>
        <source>Refresh blocklist now</source>
        <translation>تحديث قائمة الحظر الآن</translation>
    </message>
    <message>
        <source>Refresh status</source>
        <translation>تحديث الحالة</translation>
    </message>
    <message>
        <source>Refresh Token</source>
        <translation>رمز التحديث</translation>
    </message>
    <message>
        <source>Refreshed successfully</source>
        <translation>تم التحديث بنجاح</translation>
    </message>
    <message>
        <source>Refreshed — expires %1</source>
        <translation>تم التحديث — تنتهي الصلاحية %1</translation>
    </message>
    <message>
        <source>refreshToken, pendingRefreshToken from the keyring</source>
        <translation>‏refreshToken وpendingRefreshToken من حلقة المفاتيح</translation>
    </message>
    <message>
        <source>Registered Passkeys</source>
        <translation>مفاتيح المرور المسجّلة</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>ذكّرني لاحقًا</translation>
    </message>
    <message>
        <source>Remove Device</source>
        <translation>إزالة الجهاز</translation>
    </message>
    <message>
        <source>Remove Device?</source>
        <translation>إزالة الجهاز؟</translation>
    </message>
    <message>
        <source>Remove Domain</source>
        <translation>إزالة النطاق</translation>
    </message>
    <message>
        <source>Remove Network</source>
        <translation>إزالة الشبكة</translation>
    </message>
    <message>
        <source>Remove This Device?</source>
        <translation>إزالة هذا الجهاز؟</translation>
    </message>
    <message>
        <source>Removing...</source>
        <translation>جارٍ الإزالة...</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>إعادة تسمية</translation>
    </message>
    <message>
        <source>Rename Device</source>
        <translation>إعادة تسمية الجهاز</translation>
    </message>
    <message>
        <source>Rename Passkey</source>
        <translation>إعادة تسمية مفتاح المرور</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>إصلاح</translation>
    </message>
    <message>
        <source>Repair protection</source>
        <translation>إصلاح الحماية</translation>
    </message>
    <message>
        <source>Repair Setup</source>
        <translation>إصلاح الإعداد</translation>
    </message>
    <message>
        <source>Request password reset email</source>
        <translation>طلب رسالة إعادة تعيين كلمة المرور</translation>
    </message>
    <message>
        <source>Requirements</source>
        <translation>المتطلبات</translation>
    </message>
    <message>
        <source>Resend in %llds</source>
        <translation>إعادة الإرسال بعد %lld ث</translation>
    </message>
    <message>
        <source>Resend Verification Email</source>
        <translation>إعادة إرسال رسالة التحقق</translation>
    </message>
    <message>
        <source>Reset &amp; Go to Home</source>
        <translation>إعادة التعيين والانتقال إلى الرئيسية</translation>
    </message>
    <message>
        <source>Reset Passkey Promotion</source>
        <translation>إعادة تعيين الترويج لمفتاح المرور</translation>
    </message>
    <message>
        <source>Reset Password</source>
        <translation>إعادة تعيين كلمة المرور</translation>
    </message>
    <message>
        <source>Reset the onboarding tour and contextual tips to replay the full first-time user experience.</source>
        <translation>أعد تعيين الجولة التعريفية والتلميحات السياقية لإعادة تجربة الاستخدام الأول كاملة.</translation>
    </message>
    <message>
        <source>Reset the passkey setup promotion state to re-show the post-registration prompt and signed-in nag banner.</source>
        <translation>أعد تعيين حالة الترويج لإعداد مفتاح المرور لإظهار المطالبة التالية للتسجيل وشريط التذكير بعد تسجيل الدخول مجددًا.</translation>
    </message>
    <message>
        <source>Reset Token</source>
        <translation>رمز إعادة التعيين</translation>
    </message>
    <message>
        <source>Resetting...</source>
        <translation>جارٍ إعادة التعيين...</translation>
    </message>
    <message>
        <source>Resource not found.</source>
        <translation>لم يُعثر على المورد.</translation>
    </message>
    <message>
        <source>Restoring session</source>
        <translation>جارٍ استعادة الجلسة</translation>
    </message>
    <message>
        <source>Restricted</source>
        <translation>مقيَّد</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>استئناف</translation>
    </message>
    <message>
        <source>Resume live updates</source>
        <translation>استئناف التحديثات المباشرة</translation>
    </message>
    <message>
        <source>Resume Protection</source>
        <translation>استئناف الحماية</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>إعادة المحاولة</translation>
    </message>
    <message>
        <source>Retry Now</source>
        <translation>إعادة المحاولة الآن</translation>
    </message>
    <message>
        <source>Roku Tracking</source>
        <translation>تتبع Roku</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>قيد التشغيل</translation>
    </message>
    <message>
        <source>Samsung Tracking</source>
        <translation>تتبع Samsung</translation>
    </message>
    <message>
        <source>Save Changes</source>
        <translation>حفظ التغييرات</translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation>جارٍ الحفظ...</translation>
    </message>
    <message>
        <source>Scanning for nearby Wi-Fi networks…</source>
        <translation>جارٍ البحث عن شبكات Wi-Fi القريبة…</translation>
    </message>
    <message>
        <source>Search domains...</source>
        <translation>البحث في النطاقات...</translation>
    </message>
    <message>
        <source>Searching the query log…</source>
        <translation>جارٍ البحث في سجل الاستعلامات…</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>جارٍ البحث…</translation>
    </message>
    <message>
        <source>Secondary</source>
        <translation>ثانوي</translation>
    </message>
    <message>
        <source>Secondary text</source>
        <translation>نص ثانوي</translation>
    </message>
    <message>
        <source>Secure your account</source>
        <translation>أمّن حسابك</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>الأمان</translation>
    </message>
    <message>
        <source>Security Threats</source>
        <translation>التهديدات الأمنية</translation>
    </message>
    <message>
        <source>See how many threats Ferrow has blocked today. Click for detailed statistics.</source>
        <translation>اطّلع على عدد التهديدات التي حظرها Ferrow اليوم. انقر لعرض الإحصاءات المفصلة.</translation>
    </message>
    <message>
        <source>Select a data region</source>
        <translation>حدد منطقة البيانات</translation>
    </message>
    <message>
        <source>Select a region...</source>
        <translation>اختر منطقة...</translation>
    </message>
    <message>
        <source>Send Reset Link</source>
        <translation>إرسال رابط إعادة التعيين</translation>
    </message>
    <message>
        <source>Sending...</source>
        <translation>جارٍ الإرسال...</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>المُرسل</translation>
    </message>
    <message>
        <source>Server temporarily unavailable</source>
        <translation>الخادم غير متاح مؤقتًا</translation>
    </message>
    <message>
        <source>Session expired. Please sign in again.</source>
        <translation>انتهت صلاحية الجلسة. يُرجى تسجيل الدخول مرة أخرى.</translation>
    </message>
    <message>
        <source>Session refresh pending</source>
        <translation>تحديث الجلسة قيد الانتظار</translation>
    </message>
    <message>
        <source>Session restore pending</source>
        <translation>استعادة الجلسة قيد الانتظار</translation>
    </message>
    <message>
        <source>Session State</source>
        <translation>حالة الجلسة</translation>
    </message>
    <message>
        <source>Set Up</source>
        <translation>إعداد</translation>
    </message>
    <message>
        <source>Set Up Passkey</source>
        <translation>إعداد مفتاح المرور</translation>
    </message>
    <message>
        <source>Set Up PIN</source>
        <translation>إعداد رمز PIN</translation>
    </message>
    <message>
        <source>Set up protection</source>
        <translation>إعداد الحماية</translation>
    </message>
    <message>
        <source>Set Up Protection…</source>
        <translation>إعداد الحماية…</translation>
    </message>
    <message>
        <source>Setting Up...</source>
        <translation>جارٍ الإعداد...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>الإعدادات</translation>
    </message>
    <message>
        <source>Settings are locked. Click to unlock with your PIN.</source>
        <translation>الإعدادات مقفلة. انقر لفتح القفل باستخدام رمز PIN.</translation>
    </message>
    <message>
        <source>Settings are locked. Unlock parental controls to make changes.</source>
        <translation>الإعدادات مقفلة. افتح قفل الرقابة الأبوية لإجراء تغييرات.</translation>
    </message>
    <message>
        <source>Settings are protected with a PIN</source>
        <translation>الإعدادات محمية برمز PIN</translation>
    </message>
    <message>
        <source>Settings Locked</source>
        <translation>الإعدادات مقفلة</translation>
    </message>
    <message>
        <source>Settings locked</source>
        <translation>الإعدادات مقفلة</translation>
    </message>
    <message>
        <source>Settings PIN</source>
        <translation>رمز PIN للإعدادات</translation>
    </message>
    <message>
        <source>Settings Unlocked</source>
        <translation>الإعدادات غير مقفلة</translation>
    </message>
    <message>
        <source>Settings unlocked</source>
        <translation>الإعدادات غير مقفلة</translation>
    </message>
    <message>
        <source>Show addresses (%1)</source>
        <translation>إظهار العناوين (%1)</translation>
    </message>
    <message>
        <source>Show All Queries</source>
        <translation>عرض كل الاستعلامات</translation>
    </message>
    <message>
        <source>Show Categories and Logs in the sidebar</source>
        <translation>إظهار الفئات والسجلات في الشريط الجانبي</translation>
    </message>
    <message>
        <source>Showing %d of %d entries</source>
        <translation>عرض %d من أصل %d إدخال</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>تسجيل الدخول</translation>
    </message>
    <message>
        <source>Sign in faster with a passkey</source>
        <translation>سجّل الدخول أسرع باستخدام مفتاح مرور</translation>
    </message>
    <message>
        <source>Sign in securely with a passkey. Passkeys are kept in this computer's keyring.</source>
        <translation>سجّل الدخول بأمان باستخدام مفتاح مرور. تُحفظ مفاتيح المرور في سلسلة مفاتيح هذا الكمبيوتر.</translation>
    </message>
    <message>
        <source>Sign In to Ferrow</source>
        <translation>تسجيل الدخول إلى Ferrow</translation>
    </message>
    <message>
        <source>Sign in to your account</source>
        <translation>سجّل الدخول إلى حسابك</translation>
    </message>
    <message>
        <source>Sign in with a passkey on this computer</source>
        <translation>سجّل الدخول باستخدام مفتاح مرور على هذا الكمبيوتر</translation>
    </message>
    <message>
        <source>Sign In with Email</source>
        <translation>تسجيل الدخول بالبريد الإلكتروني</translation>
    </message>
    <message>
        <source>Sign in with one confirmation</source>
        <translation>سجّل الدخول بتأكيد واحد</translation>
    </message>
    <message>
        <source>Sign In with Passkey</source>
        <translation>تسجيل الدخول بمفتاح المرور</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>تسجيل الخروج</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>تم تسجيل الدخول باسم %1</translation>
    </message>
    <message>
        <source>Signing In...</source>
        <translation>جارٍ تسجيل الدخول...</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>تخطي</translation>
    </message>
    <message>
        <source>Skip for now</source>
        <translation>التخطي حاليًا</translation>
    </message>
    <message>
        <source>Snapchat</source>
        <translation>‏Snapchat</translation>
    </message>
    <message>
        <source>Social Media</source>
        <translation>وسائل التواصل الاجتماعي</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>تحديث البرنامج</translation>
    </message>
    <message>
        <source>Some components need attention. Repair Setup</source>
        <translation>بعض المكونات تحتاج إلى انتباه. إصلاح الإعداد</translation>
    </message>
    <message>
        <source>Something went wrong. Please try again.</source>
        <translation>حدث خطأ ما. يُرجى المحاولة مرة أخرى.</translation>
    </message>
    <message>
        <source>Standard blocking - good balance of protection</source>
        <translation>حظر قياسي - توازن جيد في الحماية</translation>
    </message>
    <message>
        <source>Standard Categories</source>
        <translation>الفئات القياسية</translation>
    </message>
    <message>
        <source>Standard threat protection - balanced coverage</source>
        <translation>حماية قياسية من التهديدات - تغطية متوازنة</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>في وضع الاستعداد</translation>
    </message>
    <message>
        <source>Start Ferrow automatically when you log in</source>
        <translation>تشغيل Ferrow تلقائيًا عند تسجيل الدخول</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>قيد البدء</translation>
    </message>
    <message>
        <source>Startup</source>
        <translation>بدء التشغيل</translation>
    </message>
    <message>
        <source>State</source>
        <translation>الحالة</translation>
    </message>
    <message>
        <source>States</source>
        <translation>الحالات</translation>
    </message>
    <message>
        <source>Statistics Need Group Membership</source>
        <translation>تتطلب الإحصاءات العضوية في مجموعة</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>الحالة</translation>
    </message>
    <message>
        <source>Step %d of %d</source>
        <translation>الخطوة %d من %d</translation>
    </message>
    <message>
        <source>Step 2 of 3</source>
        <translation>الخطوة ٢ من ٣</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>‏جارٍ الإيقاف</translation>
    </message>
    <message>
        <source>Strong</source>
        <translation>قوية</translation>
    </message>
    <message>
        <source>Stronger Protection</source>
        <translation>حماية أقوى</translation>
    </message>
    <message>
        <source>Suspicious Domains</source>
        <translation>النطاقات المشبوهة</translation>
    </message>
    <message>
        <source>System Default</source>
        <translation>إعداد النظام الافتراضي</translation>
    </message>
    <message>
        <source>System Services</source>
        <translation>خدمات النظام</translation>
    </message>
    <message>
        <source>System-wide logging verbosity</source>
        <translation>مستوى تفصيل التسجيل على مستوى النظام</translation>
    </message>
    <message>
        <source>Terms of Service</source>
        <translation>شروط الخدمة</translation>
    </message>
    <message>
        <source>Tertiary text</source>
        <translation>نص ثالثي</translation>
    </message>
    <message>
        <source>The administrator's approval was not given.</source>
        <translation>‏لم يُمنح إذن المسؤول.</translation>
    </message>
    <message>
        <source>The blocklist could not be saved.</source>
        <translation>تعذّر حفظ قائمة الحظر.</translation>
    </message>
    <message>
        <source>The blocklist download failed. Ferrow keeps retrying.</source>
        <translation>فشل تنزيل قائمة الحظر. يواصل Ferrow إعادة المحاولة.</translation>
    </message>
    <message>
        <source>The blocklist manager went away</source>
        <translation>توقف مدير قائمة الحظر عن الاستجابة</translation>
    </message>
    <message>
        <source>The compiled DNS blocklist distributed with this application is licensed under GPL-3.0. Its corresponding source code, the v4tool compiler, is available at ferrow.app/source/v4tool.</source>
        <translation>قائمة حظر DNS المُصرَّفة الموزَّعة مع هذا التطبيق مرخَّصة بموجب GPL-3.0. وشفرتها المصدرية المقابلة، أي المُصرِّف v4tool، متاحة على ferrow.app/source/v4tool.</translation>
    </message>
    <message>
        <source>The content filter could not be enabled</source>
        <translation>‏تعذّر تفعيل مرشح المحتوى</translation>
    </message>
    <message>
        <source>The Content Filter Extension could not be enabled</source>
        <translation>تعذّر تفعيل امتداد مرشح المحتوى</translation>
    </message>
    <message>
        <source>The daemon cannot be reached</source>
        <translation>تعذّر الوصول إلى الخدمة الخلفية</translation>
    </message>
    <message>
        <source>The disk is full.</source>
        <translation>القرص ممتلئ.</translation>
    </message>
    <message>
        <source>The disk is read-only.</source>
        <translation>القرص للقراءة فقط.</translation>
    </message>
    <message>
        <source>The DNS proxy did not start.</source>
        <translation>‏لم يبدأ وكيل DNS.</translation>
    </message>
    <message>
        <source>The DNS Proxy Extension could not be enabled</source>
        <translation>تعذّر تفعيل امتداد وكيل DNS</translation>
    </message>
    <message>
        <source>The DNS Proxy Extension intercepts and filters DNS requests to block ads and trackers.</source>
        <translation>يعترض امتداد وكيل DNS طلبات DNS ويصفّيها لحظر الإعلانات والمتتبعات.</translation>
    </message>
    <message>
        <source>The DNS proxy is not answering</source>
        <translation>وكيل DNS لا يستجيب</translation>
    </message>
    <message>
        <source>The DNS proxy is not answering. Repair it in Settings.</source>
        <translation>وكيل DNS لا يستجيب. أصلحه من الإعدادات.</translation>
    </message>
    <message>
        <source>The DNS proxy is not installed</source>
        <translation>وكيل DNS غير مثبّت</translation>
    </message>
    <message>
        <source>The DNS proxy is not installed. Repair it in Settings.</source>
        <translation>وكيل DNS غير مثبّت. أصلحه من الإعدادات.</translation>
    </message>
    <message>
        <source>The DNS proxy is not running</source>
        <translation>وكيل DNS لا يعمل</translation>
    </message>
    <message>
        <source>The DNS proxy is not running. Repair it in Settings.</source>
        <translation>وكيل DNS لا يعمل. أصلحه من الإعدادات.</translation>
    </message>
    <message>
        <source>The DNS proxy is starting.</source>
        <translation>‏وكيل DNS قيد البدء.</translation>
    </message>
    <message>
        <source>The DNS proxy waits for an administrator's approval.</source>
        <translation>ينتظر وكيل DNS موافقة المسؤول.</translation>
    </message>
    <message>
        <source>The domain name is longer than 253 characters</source>
        <translation>يتجاوز اسم النطاق ٢٥٣ حرفًا</translation>
    </message>
    <message>
        <source>The download server answered with an error.</source>
        <translation>ردّ خادم التنزيل بخطأ.</translation>
    </message>
    <message>
        <source>The download server could not be reached.</source>
        <translation>تعذّر الوصول إلى خادم التنزيل.</translation>
    </message>
    <message>
        <source>The downloaded blocklist was damaged.</source>
        <translation>كانت قائمة الحظر التي تم تنزيلها تالفة.</translation>
    </message>
    <message>
        <source>The extension approval timed out. Please try again and click "Authenticate" instead of "Cancel".</source>
        <translation>انتهت مهلة الموافقة على الامتداد. يُرجى المحاولة مرة أخرى والنقر على "مصادقة" بدلًا من "إلغاء".</translation>
    </message>
    <message>
        <source>The extension could not be enabled. Please try again and click "Authenticate" instead of "Cancel".</source>
        <translation>تعذّر تفعيل الامتداد. يُرجى المحاولة مرة أخرى والنقر على "مصادقة" بدلًا من "إلغاء".</translation>
    </message>
    <message>
        <source>The file could not be removed.</source>
        <translation>تعذّرت إزالة الملف.</translation>
    </message>
    <message>
        <source>The file could not be written.</source>
        <translation>تعذّرت كتابة الملف.</translation>
    </message>
    <message>
        <source>The folder could not be created.</source>
        <translation>تعذّر إنشاء المجلد.</translation>
    </message>
    <message>
        <source>The keyring did not store it, so you will be signed out when Ferrow quits.</source>
        <translation>لم تحفظها حلقة المفاتيح، لذا سيُسجَّل خروجك عند إنهاء Ferrow.</translation>
    </message>
    <message>
        <source>The keyring that holds your sign-in is locked. Unlock it to reach your account.</source>
        <translation>سلسلة المفاتيح التي تحفظ تسجيل دخولك مقفلة. افتح قفلها للوصول إلى حسابك.</translation>
    </message>
    <message>
        <source>The server returned an invalid passkey challenge.</source>
        <translation>أرجع الخادم تحديًا غير صالح لمفتاح المرور.</translation>
    </message>
    <message>
        <source>The state of the DNS proxy could not be read. Repair it in Settings.</source>
        <translation>تعذّرت قراءة حالة وكيل DNS. أصلحه من الإعدادات.</translation>
    </message>
    <message>
        <source>The symbol font of the application's screens, from the Debian package fonts-material-design-icons-iconfont.</source>
        <translation>خط الرموز المستخدم في شاشات التطبيق، من حزمة Debian المسماة fonts-material-design-icons-iconfont.</translation>
    </message>
    <message>
        <source>The user's service manager did not answer.</source>
        <translation>لم يستجب مدير خدمات المستخدم.</translation>
    </message>
    <message>
        <source>The user's service manager refused the change.</source>
        <translation>رفض مدير خدمات المستخدم هذا التغيير.</translation>
    </message>
    <message>
        <source>The whole preferences.json file (nuclear option)</source>
        <translation>ملف preferences.json بأكمله (الخيار الجذري)</translation>
    </message>
    <message>
        <source>These names are on the blocklist because they carry tracking. They also carry features you may want. Turning one on allows it at every ad and tracker level. A category you block, such as Social Media, still blocks it.</source>
        <translation>هذه الأسماء مدرجة في قائمة الحظر لأنها تحمل تتبعًا، لكنها تحمل أيضًا ميزات قد ترغب فيها. تفعيل أحدها يسمح به في كل مستويات حظر الإعلانات والمتتبعات. أما الفئة التي تحظرها، مثل وسائل التواصل الاجتماعي، فتظل تحظره.</translation>
    </message>
    <message>
        <source>This computer</source>
        <translation>هذا الكمبيوتر</translation>
    </message>
    <message>
        <source>This computer is no longer on the access point shown. Check the one it is on and confirm again.</source>
        <translation>لم يعد هذا الكمبيوتر متصلاً بنقطة الوصول المعروضة. تحقّق من النقطة المتصل بها وأكّد مرة أخرى.</translation>
    </message>
    <message>
        <source>This computer is on access point %1, not confirmed. A hotspot can carry the same name: confirm only your network's own.</source>
        <translation>هذا الكمبيوتر متصل بنقطة الوصول %1 غير المؤكَّدة. قد تحمل نقطة اتصال أخرى الاسم نفسه: أكّد نقطة شبكتك أنت فقط.</translation>
    </message>
    <message>
        <source>This desktop runs no notification server: Ferrow's notifications are not shown.</source>
        <translation>لا يعمل على سطح المكتب هذا خادم إشعارات: لن تظهر إشعارات Ferrow.</translation>
    </message>
    <message>
        <source>This Device</source>
        <translation>هذا الجهاز</translation>
    </message>
    <message>
        <source>This helps you identify devices in your account</source>
        <translation>يساعدك هذا على تمييز الأجهزة في حسابك</translation>
    </message>
    <message>
        <source>This helps you identify passkeys in your account</source>
        <translation>يساعدك هذا على تمييز مفاتيح المرور في حسابك</translation>
    </message>
    <message>
        <source>This level blocks tracking aggressively, which also breaks features like Instagram and Facebook comments. A short list of those addresses is allowed so they keep working. Review it under Settings › Exceptions.</source>
        <translation>يحظر هذا المستوى التتبع بشدة، مما يعطّل أيضًا ميزات مثل تعليقات Instagram وFacebook. يُسمح بقائمة قصيرة من تلك العناوين كي تظل تعمل. راجعها في الإعدادات › الاستثناءات.</translation>
    </message>
    <message>
        <source>This link has expired. Please request a new one.</source>
        <translation>انتهت صلاحية هذا الرابط. يُرجى طلب رابط جديد.</translation>
    </message>
    <message>
        <source>This network is already trusted</source>
        <translation>هذه الشبكة موثوقة بالفعل</translation>
    </message>
    <message>
        <source>This PIN will be required to change filtering settings. Make sure to remember it!</source>
        <translation>سيُطلب رمز PIN هذا لتغيير إعدادات التصفية. احرص على تذكّره!</translation>
    </message>
    <message>
        <source>This step could not be completed</source>
        <translation>تعذّر إكمال هذه الخطوة</translation>
    </message>
    <message>
        <source>This will clear: %1</source>
        <translation>سيؤدي هذا إلى مسح: %1</translation>
    </message>
    <message>
        <source>This will disable DNS filtering and remove the DNS proxy and content filter services.</source>
        <translation>سيؤدي هذا إلى تعطيل تصفية DNS وإزالة خدمتَي وكيل DNS ومرشح المحتوى.</translation>
    </message>
    <message>
        <source>This will schedule your account for deletion. After 30 days, all account data will be permanently removed. This action cannot be undone.</source>
        <translation>سيؤدي هذا إلى جدولة حذف حسابك. بعد ٣٠ يومًا، ستُزال جميع بيانات الحساب نهائيًا. لا يمكن التراجع عن هذا الإجراء.</translation>
    </message>
    <message>
        <source>This window stays open until Ferrow's set-up is complete. To quit Ferrow, choose "Quit Ferrow" in the menu of its tray icon.</source>
        <translation>تبقى هذه النافذة مفتوحة حتى يكتمل إعداد Ferrow. لإنهاء Ferrow، اختر «إنهاء Ferrow» من قائمة أيقونته في شريط النظام.</translation>
    </message>
    <message>
        <source>This window stays open until Ferrow's set-up is complete. Without a tray icon, closing it asks whether to quit Ferrow.</source>
        <translation>تبقى هذه النافذة مفتوحة حتى يكتمل إعداد Ferrow. ودون أيقونة في شريط النظام، يسألك إغلاقها إن كنت تريد إنهاء Ferrow.</translation>
    </message>
    <message>
        <source>This window will close automatically...</source>
        <translation>ستُغلق هذه النافذة تلقائيًا...</translation>
    </message>
    <message>
        <source>Threat Intelligence</source>
        <translation>معلومات التهديدات</translation>
    </message>
    <message>
        <source>Threats &amp; Malware</source>
        <translation>التهديدات والبرمجيات الخبيثة</translation>
    </message>
    <message>
        <source>TI (Medium)</source>
        <translation>معلومات التهديدات (متوسط)</translation>
    </message>
    <message>
        <source>TI (Mini)</source>
        <translation>معلومات التهديدات (مصغّر)</translation>
    </message>
    <message>
        <source>TikTok</source>
        <translation>‏TikTok</translation>
    </message>
    <message>
        <source>TikTok Extended</source>
        <translation>‏TikTok الموسّع</translation>
    </message>
    <message>
        <source>times</source>
        <translation>مرة</translation>
    </message>
    <message>
        <source>To confirm: until it is confirmed on this network, it is not trusted while parental controls are locked.</source>
        <translation>بانتظار التأكيد: إلى أن يتم تأكيدها على هذه الشبكة، لا تكون موثوقة أثناء قفل الرقابة الأبوية.</translation>
    </message>
    <message>
        <source>To keep apps from being removed, give the child an account without administrator rights.</source>
        <translation>لمنع إزالة التطبيقات، امنح الطفل حسابًا دون صلاحيات المسؤول.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>اليوم</translation>
    </message>
    <message>
        <source>Toggle DNS filtering on or off. When active, Ferrow blocks threats at the network level.</source>
        <translation>شغّل تصفية DNS أو أوقفها. عندما تكون نشطة، يحظر Ferrow التهديدات على مستوى الشبكة.</translation>
    </message>
    <message>
        <source>Toggle to receive product update emails</source>
        <translation>بدّل لتلقي رسائل بريد عن تحديثات المنتج</translation>
    </message>
    <message>
        <source>Toggles DNS filtering protection on or off</source>
        <translation>يشغّل حماية تصفية DNS أو يوقفها</translation>
    </message>
    <message>
        <source>Token Refresh</source>
        <translation>تحديث الرمز</translation>
    </message>
    <message>
        <source>tomorrow</source>
        <translation>غدًا</translation>
    </message>
    <message>
        <source>Too many attempts. Please request a new code.</source>
        <translation>محاولات كثيرة جدًا. يُرجى طلب رمز جديد.</translation>
    </message>
    <message>
        <source>Too many incorrect PIN attempts. Try again in %d seconds.</source>
        <translation>محاولات كثيرة جدًا برمز PIN غير صحيح. حاول مرة أخرى بعد %d ثانية.</translation>
    </message>
    <message>
        <source>Too many sign-in attempts. Your account is temporarily locked.</source>
        <translation>محاولات تسجيل دخول كثيرة جدًا. حسابك مقفل مؤقتًا.</translation>
    </message>
    <message>
        <source>Top Blocked Domains</source>
        <translation>أكثر النطاقات حظرًا</translation>
    </message>
    <message>
        <source>Total Today</source>
        <translation>الإجمالي اليوم</translation>
    </message>
    <message>
        <source>Track Blocked Threats</source>
        <translation>تابع التهديدات المحظورة</translation>
    </message>
    <message>
        <source>Tray Icon</source>
        <translation>أيقونة علبة النظام</translation>
    </message>
    <message>
        <source>Trust</source>
        <translation>وثوق</translation>
    </message>
    <message>
        <source>Trusted</source>
        <translation>موثوقة</translation>
    </message>
    <message>
        <source>Trusted Network</source>
        <translation>شبكة موثوقة</translation>
    </message>
    <message>
        <source>Trusted Networks</source>
        <translation>الشبكات الموثوقة</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>حاول مرة أخرى</translation>
    </message>
    <message>
        <source>Try again in</source>
        <translation>حاول مرة أخرى بعد</translation>
    </message>
    <message>
        <source>Twitter / X</source>
        <translation>‏Twitter / X</translation>
    </message>
    <message>
        <source>Ultimate</source>
        <translation>الأقصى</translation>
    </message>
    <message>
        <source>Ultimate Protection</source>
        <translation>الحماية القصوى</translation>
    </message>
    <message>
        <source>Unable to reach server</source>
        <translation>تعذّر الوصول إلى الخادم</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>غير متاح</translation>
    </message>
    <message>
        <source>Unfiltered</source>
        <translation>دون تصفية</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>إلغاء التثبيت</translation>
    </message>
    <message>
        <source>Uninstall Failed</source>
        <translation>فشل إلغاء التثبيت</translation>
    </message>
    <message>
        <source>Uninstall Ferrow...</source>
        <translation>إلغاء تثبيت Ferrow...</translation>
    </message>
    <message>
        <source>Uninstall Ferrow?</source>
        <translation>إلغاء تثبيت Ferrow؟</translation>
    </message>
    <message>
        <source>Uninstall is already in progress</source>
        <translation>إلغاء التثبيت قيد التنفيذ بالفعل</translation>
    </message>
    <message>
        <source>Uninstall is not available while Parental Controls are locked</source>
        <translation>إلغاء التثبيت غير متاح أثناء قفل الرقابة الأبوية</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>الولايات المتحدة</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>غير معروف</translation>
    </message>
    <message>
        <source>Unknown (initializing)</source>
        <translation>غير معروف (جارٍ التهيئة)</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>خطأ غير معروف</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>فتح القفل</translation>
    </message>
    <message>
        <source>Unlock Keyring</source>
        <translation>فتح قفل سلسلة المفاتيح</translation>
    </message>
    <message>
        <source>Unlock parental controls to change</source>
        <translation>افتح قفل الرقابة الأبوية للتغيير</translation>
    </message>
    <message>
        <source>Unlock Settings</source>
        <translation>فتح قفل الإعدادات</translation>
    </message>
    <message>
        <source>Unlock the settings with your PIN, then click Enable to resume protection</source>
        <translation>افتح قفل الإعدادات برمز PIN، ثم انقر على "تفعيل" لاستئناف الحماية</translation>
    </message>
    <message>
        <source>Unlocked</source>
        <translation>غير مقفل</translation>
    </message>
    <message>
        <source>Unsafe Search</source>
        <translation>البحث غير الآمن</translation>
    </message>
    <message>
        <source>Until you open Ferrow again, it shows no notifications, and trusted Wi-Fi networks do not pause filtering.</source>
        <translation>إلى أن تفتح Ferrow مجددًا، لن يعرض إشعارات، ولن توقف شبكات Wi-Fi الموثوقة التصفية مؤقتًا.</translation>
    </message>
    <message>
        <source>Until you open Ferrow again, it shows no tray icon or notifications, and trusted Wi-Fi networks do not pause filtering.</source>
        <translation>إلى أن تفتح Ferrow مجددًا، لن يعرض أيقونة في شريط النظام ولا إشعارات، ولن توقف شبكات Wi-Fi الموثوقة التصفية مؤقتًا.</translation>
    </message>
    <message>
        <source>Unverified</source>
        <translation>لم يتم التحقق</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>محدَّث</translation>
    </message>
    <message>
        <source>Update available, version %1, ready to install</source>
        <translation>يتوفر تحديث، الإصدار %1، جاهز للتثبيت</translation>
    </message>
    <message>
        <source>Update Available: v%1</source>
        <translation>يتوفر تحديث: الإصدار %1</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>فشل التحديث</translation>
    </message>
    <message>
        <source>Updated %@</source>
        <translation>آخر تحديث %@</translation>
    </message>
    <message>
        <source>Updated %@ ago</source>
        <translation>آخر تحديث منذ %@</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>التحديثات</translation>
    </message>
    <message>
        <source>Updating blocklist… %d%%</source>
        <translation>جارٍ تحديث قائمة الحظر… %d٪</translation>
    </message>
    <message>
        <source>URL Shorteners</source>
        <translation>مختصرات الروابط</translation>
    </message>
    <message>
        <source>Use a standard user account</source>
        <translation>استخدم حساب مستخدم عاديًا</translation>
    </message>
    <message>
        <source>Use default rules</source>
        <translation>استخدام القواعد الافتراضية</translation>
    </message>
    <message>
        <source>Used by other sites to sign you in, and by Meta to track you across them.</source>
        <translation>تستخدمها مواقع أخرى لتسجيل دخولك، وتستخدمها Meta لتتبّعك عبر تلك المواقع.</translation>
    </message>
    <message>
        <source>Uses a passkey stored on this computer</source>
        <translation>يستخدم مفتاح مرور محفوظًا على هذا الكمبيوتر</translation>
    </message>
    <message>
        <source>Uses your global protection settings</source>
        <translation>يستخدم إعدادات الحماية العامة</translation>
    </message>
    <message>
        <source>Using cached data - reconnecting in background</source>
        <translation>يجري استخدام البيانات المخزنة مؤقتًا - إعادة الاتصال في الخلفية</translation>
    </message>
    <message>
        <source>V3 (fallback)</source>
        <translation>‏V3 (احتياطي)</translation>
    </message>
    <message>
        <source>V3 (legacy)</source>
        <translation>‏V3 (قديم)</translation>
    </message>
    <message>
        <source>V4 (default)</source>
        <translation>‏V4 (افتراضي)</translation>
    </message>
    <message>
        <source>V4 build</source>
        <translation>بناء V4</translation>
    </message>
    <message>
        <source>V4 only</source>
        <translation>‏V4 فقط</translation>
    </message>
    <message>
        <source>V4 published</source>
        <translation>نشر V4</translation>
    </message>
    <message>
        <source>Valid email address</source>
        <translation>عنوان بريد إلكتروني صالح</translation>
    </message>
    <message>
        <source>Verbose</source>
        <translation>مفصّل</translation>
    </message>
    <message>
        <source>Verification email sent!</source>
        <translation>تم إرسال رسالة التحقق!</translation>
    </message>
    <message>
        <source>Verified</source>
        <translation>تم التحقق</translation>
    </message>
    <message>
        <source>verified</source>
        <translation>تم التحقق</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>تحقق</translation>
    </message>
    <message>
        <source>Verify Email</source>
        <translation>تحقق من البريد الإلكتروني</translation>
    </message>
    <message>
        <source>Verify your email to access all features</source>
        <translation>تحقق من بريدك الإلكتروني للوصول إلى جميع الميزات</translation>
    </message>
    <message>
        <source>Verifying...</source>
        <translation>جارٍ التحقق...</translation>
    </message>
    <message>
        <source>Version %1 is ready to install.</source>
        <translation>الإصدار %1 جاهز للتثبيت.</translation>
    </message>
    <message>
        <source>Version %@</source>
        <translation>الإصدار %@</translation>
    </message>
    <message>
        <source>Version %@ (%@)</source>
        <translation>الإصدار %@ (%@)</translation>
    </message>
    <message>
        <source>View and manage protected devices</source>
        <translation>عرض الأجهزة المحمية وإدارتها</translation>
    </message>
    <message>
        <source>View detailed blocking analytics, including per-category breakdowns.</source>
        <translation>اعرض تحليلات الحظر المفصّلة، بما فيها التوزيع حسب الفئة.</translation>
    </message>
    <message>
        <source>View details</source>
        <translation>عرض التفاصيل</translation>
    </message>
    <message>
        <source>Waiting for changes...</source>
        <translation>في انتظار التغييرات...</translation>
    </message>
    <message>
        <source>Waiting for internet</source>
        <translation>في انتظار الاتصال بالإنترنت</translation>
    </message>
    <message>
        <source>Waiting for internet to download the blocklist.</source>
        <translation>في انتظار الاتصال بالإنترنت لتنزيل قائمة الحظر.</translation>
    </message>
    <message>
        <source>Waiting for keyring access</source>
        <translation>في انتظار الوصول إلى سلسلة المفاتيح</translation>
    </message>
    <message>
        <source>Waiting for Network…</source>
        <translation>في انتظار الشبكة…</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>تحذير</translation>
    </message>
    <message>
        <source>Warnings and errors only.</source>
        <translation>التحذيرات والأخطاء فقط.</translation>
    </message>
    <message>
        <source>We couldn't verify this request. Please try again — if it keeps happening, contact support.</source>
        <translation>تعذّر علينا التحقق من هذا الطلب. يُرجى المحاولة مرة أخرى — وإذا تكرر ذلك، فتواصل مع الدعم.</translation>
    </message>
    <message>
        <source>We'll only send occasional updates. You can change this anytime in Settings.</source>
        <translation>لن نرسل سوى تحديثات من حين لآخر. يمكنك تغيير ذلك في أي وقت من الإعدادات.</translation>
    </message>
    <message>
        <source>We're restoring your session. This may take a moment if the network is unavailable.</source>
        <translation>نعمل على استعادة جلستك. قد يستغرق ذلك بعض الوقت إذا كانت الشبكة غير متاحة.</translation>
    </message>
    <message>
        <source>We've sent a password reset link to %@. Follow the instructions to reset your password.</source>
        <translation>أرسلنا رابط إعادة تعيين كلمة المرور إلى %@. اتبع التعليمات لإعادة تعيين كلمة المرور.</translation>
    </message>
    <message>
        <source>We've sent a verification code to</source>
        <translation>أرسلنا رمز تحقق إلى</translation>
    </message>
    <message>
        <source>Weak</source>
        <translation>ضعيفة</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>الموقع الإلكتروني</translation>
    </message>
    <message>
        <source>Websites visited</source>
        <translation>المواقع التي تمت زيارتها</translation>
    </message>
    <message>
        <source>WebSocket is not connected</source>
        <translation>‏WebSocket غير متصل</translation>
    </message>
    <message>
        <source>Welcome back to Ferrow</source>
        <translation>مرحبًا بعودتك إلى Ferrow</translation>
    </message>
    <message>
        <source>Welcome Back!</source>
        <translation>مرحبًا بعودتك!</translation>
    </message>
    <message>
        <source>Welcome to Ferrow. Check your email to verify your account.</source>
        <translation>مرحبًا بك في Ferrow. تحقق من بريدك الإلكتروني لتأكيد حسابك.</translation>
    </message>
    <message>
        <source>What it does:</source>
        <translation>ما الذي يفعله:</translation>
    </message>
    <message>
        <source>What Was Blocked</source>
        <translation>ما الذي تم حظره</translation>
    </message>
    <message>
        <source>What would you like to keep?</source>
        <translation>ما الذي تريد الاحتفاظ به؟</translation>
    </message>
    <message>
        <source>WhatsApp's API endpoint, which also reports usage to Meta.</source>
        <translation>نقطة الاتصال بواجهة برمجة تطبيقات WhatsApp، وهي تُبلغ Meta أيضًا عن الاستخدام.</translation>
    </message>
    <message>
        <source>When connected to a trusted network, Ferrow pauses DNS filtering and content blocking.</source>
        <translation>عند الاتصال بشبكة موثوقة، يوقف Ferrow تصفية DNS وحظر المحتوى مؤقتًا.</translation>
    </message>
    <message>
        <source>While parental controls are locked, a trusted network counts only on the access points confirmed with the PIN.</source>
        <translation>أثناء قفل الرقابة الأبوية، لا تُعدّ الشبكة الموثوقة إلا على نقاط الوصول التي تم تأكيدها برمز PIN.</translation>
    </message>
    <message>
        <source>Whitelist</source>
        <translation>قائمة السماح</translation>
    </message>
    <message>
        <source>Wi-Fi BSSID</source>
        <translation>‏Wi-Fi BSSID</translation>
    </message>
    <message>
        <source>Wi-Fi network detection is disabled. To use trusted networks, enable location access for Ferrow in System Settings.</source>
        <translation>اكتشاف شبكات Wi-Fi معطّل. لاستخدام الشبكات الموثوقة، فعّل الوصول إلى الموقع لـ Ferrow في إعدادات النظام.</translation>
    </message>
    <message>
        <source>Wi-Fi SSID</source>
        <translation>‏Wi-Fi SSID</translation>
    </message>
    <message>
        <source>Xiaomi Tracking</source>
        <translation>تتبع Xiaomi</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>نعم</translation>
    </message>
    <message>
        <source>Yes (%1)</source>
        <translation>نعم (%1)</translation>
    </message>
    <message>
        <source>Yes (802.1X)</source>
        <translation>نعم (802.1X)</translation>
    </message>
    <message>
        <source>Yes (trusted network)</source>
        <translation>نعم (شبكة موثوقة)</translation>
    </message>
    <message>
        <source>yesterday</source>
        <translation>أمس</translation>
    </message>
    <message>
        <source>You appear to be offline. Please check your connection.</source>
        <translation>يبدو أنك غير متصل. يُرجى التحقق من اتصالك.</translation>
    </message>
    <message>
        <source>You are protected</source>
        <translation>أنت محمي</translation>
    </message>
    <message>
        <source>You can modify protected settings</source>
        <translation>يمكنك تعديل الإعدادات المحمية</translation>
    </message>
    <message>
        <source>You have successfully signed in to your account.</source>
        <translation>سجّلت الدخول إلى حسابك بنجاح.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve content filtering. Click "Authenticate" when prompted.</source>
        <translation>قد يُطلب منك إدخال كلمة المرور للموافقة على تصفية المحتوى. انقر على "مصادقة" عند المطالبة.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve DNS filtering. Click "Authenticate" when prompted.</source>
        <translation>قد يُطلب منك إدخال كلمة المرور للموافقة على تصفية DNS. انقر على "مصادقة" عند المطالبة.</translation>
    </message>
    <message>
        <source>You may be asked for your password to approve this extension. Click "Authenticate" when prompted.</source>
        <translation>قد يُطلب منك إدخال كلمة المرور للموافقة على هذا الامتداد. انقر على "مصادقة" عند المطالبة.</translation>
    </message>
    <message>
        <source>You will be signed out.</source>
        <translation>سيتم تسجيل خروجك.</translation>
    </message>
    <message>
        <source>You're All Set!</source>
        <translation>كل شيء جاهز!</translation>
    </message>
    <message>
        <source>You're Protected!</source>
        <translation>أنت محمي!</translation>
    </message>
    <message>
        <source>Your account waits until the keyring is unlocked — protection does not depend on it.</source>
        <translation>ينتظر حسابك إلى أن يُفتح قفل سلسلة المفاتيح — لا تعتمد الحماية عليها.</translation>
    </message>
    <message>
        <source>Your data will be stored in the selected region for privacy compliance.</source>
        <translation>ستُخزَّن بياناتك في المنطقة المحددة للامتثال لمتطلبات الخصوصية.</translation>
    </message>
    <message>
        <source>Your Devices</source>
        <translation>أجهزتك</translation>
    </message>
    <message>
        <source>Your email has been verified successfully. You now have full access to all features.</source>
        <translation>تم التحقق من بريدك الإلكتروني بنجاح. يمكنك الآن الوصول الكامل إلى جميع الميزات.</translation>
    </message>
    <message>
        <source>Your email verification waits on the Account page.</source>
        <translation>التحقق من بريدك الإلكتروني بانتظارك في صفحة الحساب.</translation>
    </message>
    <message>
        <source>Your passkey has been set up successfully.</source>
        <translation>تم إعداد مفتاح المرور بنجاح.</translation>
    </message>
    <message>
        <source>Your password has been reset successfully. You can now sign in with your new password.</source>
        <translation>تمت إعادة تعيين كلمة المرور بنجاح. يمكنك الآن تسجيل الدخول بكلمة المرور الجديدة.</translation>
    </message>
    <message>
        <source>Your protection is still active</source>
        <translation>حمايتك لا تزال نشطة</translation>
    </message>
    <message>
        <source>Your session has expired. Please sign in again.</source>
        <translation>انتهت صلاحية جلستك. يُرجى تسجيل الدخول مرة أخرى.</translation>
    </message>
    <message>
        <source>Your sign-in will not be kept</source>
        <translation>لن يُحتفَظ بتسجيل دخولك</translation>
    </message>
    <message>
        <source>~30K domains</source>
        <translation>~٣٠ ألف نطاق</translation>
    </message>
</context>
</TS>

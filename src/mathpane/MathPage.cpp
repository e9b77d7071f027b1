/*
 * Runs a hidden WebEngine page that loads MathJax from the folder mathJaxDir() gives, and turns
 * JSON request lines into JSON answer lines through the answered signal. Control goes from the
 * constructor to loadFinished to poll(). poll() asks the page every 5 ms whether the MathJax
 * startup hook has set lvReady. Once it has, m_ready is set, a ready line is emitted and next()
 * starts the first pass. next() takes up to kBatch waiting requests, answers empty or oversized
 * ones at once, hands the rest to lvRender and calls poll(), which reads lvResult every
 * millisecond until it is filled. A non-empty m_current marks a pass under way and keeps next()
 * from starting another.
 */
#include "mathpane/MathPage.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <utility>

namespace lv::mathpane {

namespace {

// Both bounds count QString characters. TeX longer than kMaxTex is answered with an error before
// it reaches the page, and an SVG longer than kMaxSvg is replaced by an error answer.
constexpr qsizetype kMaxTex = 8000;
constexpr qsizetype kMaxSvg = 8 * 1024 * 1024;
// Formulas typeset in one pass of MathJax: one pass costs about as much as a few formulas, so
// the requests waiting go together, a bounded number at a time.
constexpr int kBatch = 64;

// Only MathJax's own files may load: a formula's \href or \require reaches nothing else.
class LocalOnly final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // Lets through data: URLs and local files whose resolved path lies under the MathJax folder.
    // canonicalFilePath resolves links and "..", so spelling a path differently does not move it
    // out. A file that does not exist resolves to an empty path, which does not start with a
    // non-empty root.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString root = MathPage::mathJaxDir();
        const bool allowed = url.scheme() == QLatin1String("data")
                             || (url.isLocalFile()
                                 && QFileInfo(url.toLocalFile()).canonicalFilePath().startsWith(root));
        if (!allowed)
            info.block(true);
    }
};

// MathJax 2 in SVG mode, its pauses between phases set to none (they are there to keep a
// visible page responsive) and each SVG self-contained (its glyphs in its own <defs>). The
// formulas waiting are typeset in one pass, each in a box of its own; an error is kept on the
// formula's script element.
const char *const kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<style>body{font-family:"WenQuanYi Zen Hei","Noto Sans CJK SC",sans-serif;font-size:16px}</style>
<script type="text/x-mathjax-config">
MathJax.Hub.Config({jax:["input/TeX","output/SVG"],extensions:[],
  TeX:{extensions:["AMSmath.js","AMSsymbols.js","mhchem.js","cancel.js","color.js"]},
  SVG:{EqnChunk:10000,EqnChunkFactor:1,EqnChunkDelay:0,useGlobalCache:false,useFontCache:true,
       mtextFontInherit:true,font:"TeX",linebreaks:{automatic:false}},
  messageStyle:"none",skipStartupTypeset:true,showMathMenu:false,showProcessingMessages:false,
  menuSettings:{zoom:"None"},errorSettings:{message:["[公式错误]"]}});
MathJax.Hub.Register.StartupHook("End",function(){
  MathJax.Hub.processSectionDelay=0;MathJax.Hub.processUpdateTime=1e9;MathJax.Hub.processUpdateDelay=0;
  window.lvReady=true;});
MathJax.Hub.Register.MessageHook("TeX Jax - parse error",function(m){if(m[4])m[4].lvError=String(m[1]);});
MathJax.Hub.Register.MessageHook("Math Processing Error",function(m){if(m[1])m[1].lvError=String(m[2]||"Math Processing Error");});
window.lvRender=function(list){
  var d=document.getElementById("out");d.innerHTML="";var scripts=[];
  list.forEach(function(f){
    var box=document.createElement("div"),s=document.createElement("script");
    s.type="math/tex"+(f[1]?"; mode=display":"");s.text=f[0];box.appendChild(s);d.appendChild(box);scripts.push(s);});
  window.lvResult=null;
  MathJax.Hub.Queue(["Typeset",MathJax.Hub,d],function(){
    window.lvResult={list:scripts.map(function(s){
      if(s.lvError)return {error:s.lvError};
      var svg=s.parentNode.querySelector("svg");return svg?{svg:svg.outerHTML}:{error:"no output"};})};});
};
</script>
<script src="MathJax.js"></script></head><body><div id="out"></div></body></html>)";

} // namespace

// Resolves LV_MATHJAX_DIR, or the Debian folder when it is unset, to its canonical path so that it
// compares with the canonical paths LocalOnly builds. The result is empty when the folder does not
// exist.
QString MathPage::mathJaxDir()
{
    const QString configured = qEnvironmentVariable("LV_MATHJAX_DIR");
    const QString dir = configured.isEmpty() ? QStringLiteral("/usr/share/javascript/mathjax") : configured;
    return QFileInfo(dir).canonicalFilePath();
}

MathPage::MathPage(QObject *parent)
    : QObject(parent)
{
    m_profile = new QWebEngineProfile(this); // off the record: nothing is kept on disk
    m_profile->setUrlRequestInterceptor(new LocalOnly(m_profile));
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_page = new QWebEnginePage(m_profile, this);
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    m_page->setVisible(true);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok) {
            emit answered(QByteArrayLiteral("{\"fatal\":\"MathJax 无法加载\"}"));
            return;
        }
        poll();
    });
    // The base URL ends in a slash, so the page's relative "MathJax.js" resolves inside the
    // MathJax folder, which LocalOnly lets through.
    m_page->setHtml(QString::fromUtf8(kPage), QUrl::fromLocalFile(mathJaxDir() + QLatin1Char('/')));
}

MathPage::~MathPage()
{
    // Page and profile are both children of this object, and children are deleted in creation
    // order, which would remove the profile first.
    delete m_page; // before its profile
}

void MathPage::request(const QByteArray &line)
{
    // Every line is queued first. next() then starts a pass only when the page is ready and no
    // pass runs; otherwise the line waits for a later pass.
    m_waiting.enqueue(line);
    next();
}

void MathPage::next()
{
    if (!m_ready || !m_current.isEmpty() || m_waiting.isEmpty())
        return;
    QJsonArray list;
    while (!m_waiting.isEmpty() && m_current.size() < kBatch) {
        // A line that is not a JSON object gives an empty object: id 0 and empty tex, so it is
        // answered as an empty formula.
        const QJsonObject request = QJsonDocument::fromJson(m_waiting.dequeue()).object();
        const qint64 id = request.value(QLatin1String("id")).toInteger();
        const QString tex = request.value(QLatin1String("tex")).toString();
        // Such a request is answered at once and takes no place in the batch, so the 64 slots hold
        // only formulas sent to the page.
        if (tex.trimmed().isEmpty() || tex.size() > kMaxTex) {
            const QJsonObject answer{{QStringLiteral("id"), id},
                                     {QStringLiteral("error"),
                                      tex.size() > kMaxTex ? QStringLiteral("公式过长") : QStringLiteral("公式为空")}};
            emit answered(QJsonDocument(answer).toJson(QJsonDocument::Compact));
            continue;
        }
        // m_current and list grow together, so the i-th id matches the i-th entry of the page's
        // result list.
        m_current.append(id);
        list.append(QJsonArray{tex, request.value(QLatin1String("display")).toBool()});
    }
    // Reached only when the queue was drained by invalid requests alone; no pass starts.
    if (m_current.isEmpty())
        return;
    // The TeX reaches the page as JSON string literals, never as script text.
    const QByteArray literal = QJsonDocument(list).toJson(QJsonDocument::Compact);
    m_page->runJavaScript(QStringLiteral("lvRender(%1)").arg(QString::fromUtf8(literal)));
    // poll() now waits for lvResult, which lvRender set to null before it queued the typeset.
    poll();
}

void MathPage::poll()
{
    // Before ready, retries every 5 ms until the MathJax End hook has set window.lvReady.
    if (!m_ready) {
        m_page->runJavaScript(QStringLiteral("window.lvReady===true"), [this](const QVariant &ready) {
            if (ready.toBool()) {
                m_ready = true;
                emit answered(QByteArrayLiteral("{\"ready\":true}"));
                next();
            } else {
                QTimer::singleShot(5, this, &MathPage::poll);
            }
        });
        return;
    }
    m_page->runJavaScript(QStringLiteral("window.lvResult"), [this](const QVariant &result) {
        const QVariantMap map = result.toMap();
        // A null lvResult converts to an empty map, meaning the typeset callback has not run yet,
        // so the read is retried after 1 ms.
        if (map.isEmpty()) {
            QTimer::singleShot(1, this, &MathPage::poll);
            return;
        }
        const QVariantList results = map.value(QStringLiteral("list")).toList();
        // Taking the ids out empties m_current before next() runs, which is what lets next() start
        // the following batch.
        const QList<qint64> ids = std::exchange(m_current, {});
        for (qsizetype i = 0; i < ids.size(); ++i) {
            // results.value(i) is an empty map when the page returned fewer entries, which ends in
            // the "no output" error.
            const QVariantMap result = results.value(i).toMap();
            QJsonObject answer{{QStringLiteral("id"), ids.at(i)}};
            const QString svg = result.value(QStringLiteral("svg")).toString();
            // An SVG within kMaxSvg is sent; a larger one becomes an error. With no SVG, the
            // page's error text is used, or "no output".
            if (!svg.isEmpty() && svg.size() <= kMaxSvg)
                answer.insert(QStringLiteral("svg"), svg);
            else if (!svg.isEmpty())
                answer.insert(QStringLiteral("error"), QStringLiteral("公式过大"));
            else
                answer.insert(QStringLiteral("error"), result.value(QStringLiteral("error"), QStringLiteral("no output")).toString());
            emit answered(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        }
        // Continues with any requests queued while this pass ran.
        next();
    });
}

} // namespace lv::mathpane

/*
 * Plays page loads from a script in place of a browser engine. scriptLoads() leaves a script in
 * one process-wide Scripts; an Engine copies it on load(), notes the address, reports loading, and
 * ends at once, by its timer or when stopped. Each ending goes through end(), which stores the
 * outcome and then reports complete. installScriptedEngine() has to come first, since it also
 * clears the script and the addresses.
 */
#include "scriptedengine.h"

#include <memory>

#include <QObject>
#include <QTimer>

namespace support {

namespace {

class Element final : public web::Element
{
public:
    explicit Element(QString value) : m_value(std::move(value)) {}
    std::optional<QString> Value() const override { return m_value; }

private:
    QString m_value;
};

// Serves as its own element collection, so what All() and Item() return points into this object
// and is valid only as long as the engine keeps the page.
class Document final : public web::Document, public web::ElementCollection
{
public:
    explicit Document(const std::optional<QString>& version)
    {
        if (version)
            m_version.emplace(*version);
    }
    const web::ElementCollection& All() const override { return *this; }
    const web::Element* Item(const QString& name) const override
    {
        return name == QStringLiteral("version") && m_version ? &*m_version : nullptr;
    }

private:
    std::optional<Element> m_version;
};

struct Scripts
{
    ScriptedLoad next;
    QStringList addresses;
};

Scripts& scripts()
{
    static Scripts shared;
    return shared;
}

class Engine final : public web::Engine
{
public:
    Engine() { m_end.setSingleShot(true); }

    void setStateCallback(std::function<void(web::ReadyState)> callback) override
    {
        m_callback = std::move(callback);
    }

    void load(const QString& address) override
    {
        // A timer left from an earlier load would end this one too, and its old connection would
        // play the earlier script beside the new one.
        m_end.stop();
        m_end.disconnect();
        scripts().addresses << address;
        // A copy, so a script set while this load runs affects only later loads. It is not used
        // up: it plays again until replaced.
        const ScriptedLoad script = scripts().next;
        m_failure = web::LoadFailure::none;
        m_reason.clear();
        setState(web::ReadyState::loading);
        switch (script.ends) {
        case ScriptedLoad::Ends::atOnce:
            end(script);
            break;
        case ScriptedLoad::Ends::later:
        case ScriptedLoad::Ends::atDeadline:
            QObject::connect(&m_end, &QTimer::timeout, &m_end, [this, script] { end(script); });
            // The deadline is read here, so setDeadline() must come before load() to count for it.
            m_end.start(script.ends == ScriptedLoad::Ends::later ? script.after : m_deadline);
            break;
        case ScriptedLoad::Ends::never:
            break;
        }
    }

    web::ReadyState readyState() const override { return m_state; }
    const web::Document* document() const override { return m_document.get(); }

    void stop() override
    {
        // After a load has completed, stop() leaves its outcome as it is.
        if (m_state == web::ReadyState::loading)
            end(ScriptedLoad::failed(web::LoadFailure::aborted, stoppedReason()));
    }

    web::LoadFailure failure() const override { return m_failure; }
    QString failureReason() const override { return m_reason; }
    void setDeadline(std::chrono::milliseconds deadline) override { m_deadline = deadline; }

private:
    void end(const ScriptedLoad& script)
    {
        m_end.stop();
        // Outcome first, state last: the callback runs inside setState() and may read failure(),
        // failureReason() and document() at once.
        m_failure = script.failure;
        m_reason = script.reason;
        // As a real engine keeps it: the last page that loaded successfully.
        if (script.failure == web::LoadFailure::none)
            m_document = std::make_unique<Document>(script.version);
        else
            m_document.reset();
        setState(web::ReadyState::complete);
    }

    void setState(web::ReadyState state)
    {
        m_state = state;
        if (m_callback)
            m_callback(state);
    }

    std::function<void(web::ReadyState)> m_callback;
    web::ReadyState m_state = web::ReadyState::uninitialized;
    web::LoadFailure m_failure = web::LoadFailure::none;
    QString m_reason;
    std::unique_ptr<Document> m_document;
    std::chrono::milliseconds m_deadline = web::defaultLoadDeadline;
    QTimer m_end;
};

std::unique_ptr<web::Engine> makeScripted()
{
    return std::make_unique<Engine>();
}

} // namespace

ScriptedLoad ScriptedLoad::page(const QString& version, std::chrono::milliseconds after)
{
    // ends stays later, so even with 0 ms the page arrives through the event loop, after load()
    // has returned.
    ScriptedLoad load;
    load.version = version;
    load.after = after;
    return load;
}

ScriptedLoad ScriptedLoad::failed(web::LoadFailure failure, const QString& reason, Ends ends)
{
    ScriptedLoad load;
    load.failure = failure;
    load.reason = reason;
    load.ends = ends;
    return load;
}

ScriptedLoad ScriptedLoad::endless()
{
    ScriptedLoad load;
    load.ends = Ends::never;
    return load;
}

void installScriptedEngine()
{
    // Back to the default script: a page without the element, ending later after 0 ms.
    scripts() = {};
    web::setBuiltInEngine(&makeScripted);
}

void scriptLoads(const ScriptedLoad& script)
{
    scripts().next = script;
}

QStringList scriptedAddresses()
{
    return scripts().addresses;
}

QString stoppedReason()
{
    return QStringLiteral("the scripted load was stopped");
}

} // namespace support

#include "host/app/taIsectorService.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "host/app/Implementation/taIsectRequest.h"
#include "host/app/taIsectorLOS.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"

taIsectorService::taIsectorService() : m_scene(new taIsectScene), m_syncRequest(new taIsectRequest) {
    // Every service, of any derived class, is listed here so that the frame
    // loop can reach them all through frameBeginAll().
    registerInstance(getStaticClassType());
}

taIsectorService::~taIsectorService() { unregisterInstance(getStaticClassType()); }

tbClassType* taIsectorService::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taIsectorService", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}
tbClassType* taIsectorService::getClassType() const { return getStaticClassType(); }

int taIsectorService::push_back_isector(taIsector* isector, int mode) {
    if (!isector) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "push_back_isector: null isector for service %s",
                        getNameOrEmpty());
        return TB_FAILURE;
    }
    if (mode != MODE_ONCE && mode != MODE_EVERY_FRAME) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "push_back_isector: unknown mode %d for isector %s", mode, isector->getNameOrEmpty());
        return TB_FAILURE;
    }
    if (contains(isector)) return TB_SUCCESS;
    const std::uint64_t ticket = m_nextTicket++;
    m_held.push_back({tbRefPtr<taIsector>(isector), mode, ticket});
    m_tickets.emplace(isector, ticket);
    return TB_SUCCESS;
}

int taIsectorService::removeIsector(taIsector* isector) {
    auto ticket = m_tickets.find(isector);
    if (!isector || ticket == m_tickets.end()) return TB_FAILURE;
    const std::uint64_t number = ticket->second;
    m_tickets.erase(ticket);
    // The held list is in ticket order: the entry is found by halving, and
    // left as a hole that the next computation (or enough other holes)
    // closes, so that taking thousands of isectors out costs no more than
    // putting them in.
    auto held = std::lower_bound(m_held.begin(), m_held.end(), number,
                                 [](const Held& h, std::uint64_t t) { return h.ticket < t; });
    if (held != m_held.end() && held->ticket == number && held->isector) {
        // Releases the service's reference: the isector may die here.
        held->isector.reset();
        ++m_holes;
        if (m_holes * 2 > m_held.size()) compact();
    }
    return TB_SUCCESS;
}

void taIsectorService::compact() const {
    if (!m_holes) return;
    m_held.erase(std::remove_if(m_held.begin(), m_held.end(), [](const Held& h) { return !h.isector; }), m_held.end());
    m_holes = 0;
}

void taIsectorService::removeAllIsectors() {
    m_tickets.clear();
    m_held.clear();
    m_holes = 0;
}

taIsector* taIsectorService::getIsector(std::size_t index) const {
    compact();
    return index < m_held.size() ? m_held[index].isector.get() : nullptr;
}

namespace {
// How many isectors ahead the passes over every isector fetch: the isectors
// lie apart in memory (each beside its lobe), so each would otherwise wait
// for memory in turn.
constexpr std::size_t FETCH_AHEAD = 8;

// Fetches the whole object: its reference count, placement, segment and
// result lie on different cache lines.
void prefetchIsector(const taIsector* isector) {
    const char* bytes = reinterpret_cast<const char*>(isector);
    for (std::size_t offset = 0; offset < sizeof(taIsectorLOS); offset += 64) __builtin_prefetch(bytes + offset, 1);
}
}  // namespace

void taIsectorService::buildRequest(taIsectRequest& request) {
    compact();
    m_scene->beginPass();
    request.begin(m_scene.get());
    request.setMaxThreads(m_maxTraceThreads);
    // One pass reads every isector once.
    bool anyUnreferenced = false, anyOnce = false;
    const std::size_t count = m_held.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + FETCH_AHEAD < count) prefetchIsector(m_held[i + FETCH_AHEAD].isector.get());
        const Held& held = m_held[i];
        // An isector only this service still references has nobody left to
        // read its results (a lobe destroyed without removing its isectors):
        // it is let go below rather than computed for ever.
        if (m_releaseUnreferenced && held.isector->getRef() == 1) {
            anyUnreferenced = true;
            continue;
        }
        request.addJob(held.isector.get(), held.ticket, held.mode == MODE_ONCE);
        anyOnce = anyOnce || held.mode == MODE_ONCE;
    }
    if (anyUnreferenced) {
        // Those with a job hold the request's reference too; only the ones
        // passed over still have one.
        for (const Held& held : m_held)
            if (held.isector->getRef() == 1) m_tickets.erase(held.isector.get());
        m_held.erase(
            std::remove_if(m_held.begin(), m_held.end(), [](const Held& h) { return h.isector->getRef() == 1; }),
            m_held.end());
    }
    request.finishSnapshot();

    // Isectors computed once leave the service now; the request's own
    // references keep them alive until their results are published.
    if (!anyOnce) return;
    for (const Held& held : m_held)
        if (held.mode == MODE_ONCE) m_tickets.erase(held.isector.get());
    m_held.erase(std::remove_if(m_held.begin(), m_held.end(), [](const Held& h) { return h.mode == MODE_ONCE; }),
                 m_held.end());
}

void taIsectorService::publishRequest(taIsectRequest& request) {
    request.publishBuilds();
    m_lastNumSegments = request.getJobs().size();
    m_lastComputeTime = request.getExecuteTime();
    // The jobs are in ticket order, as the held list is (isectors added
    // since have higher tickets; those removed left it or left a hole), so
    // one walk along both finds whether each isector still holds the ticket
    // the snapshot saw.
    compact();
    std::vector<taIsectJob>& jobs = request.getJobs();
    const std::size_t count = jobs.size();
    std::size_t held = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + FETCH_AHEAD < count) prefetchIsector(jobs[i + FETCH_AHEAD].isector.get());
        taIsectJob& job = jobs[i];
        if (!job.publishAlways) {
            while (held < m_held.size() && m_held[held].ticket < job.ticket) ++held;
            if (held == m_held.size() || m_held[held].ticket != job.ticket) {
                job.isector.reset();
                continue;
            }
        }
        job.isector->setHitResult(job.hit, job.hitPoint, job.hitNormal, job.hitFraction);
        // The snapshot's reference goes while the isector is at hand (it
        // may die here: computed once, or removed meanwhile).
        job.isector.reset();
    }
    // Releases the rest of the snapshot (buffers, uploads) here, on the
    // application thread.
    request.clear();
}

namespace {
// Why a computation was dropped, for the report (no allocation: memory may be short).
struct DropReason {
    char text[360];
    explicit DropReason(const std::bad_alloc& error) {
        std::snprintf(text, sizeof(text), "out of memory (%s)", error.what());
    }
    explicit DropReason(const std::length_error& error) {
        std::snprintf(text, sizeof(text), "out of memory (%s)", error.what());
    }
    explicit DropReason(const taIsectError& error) { std::snprintf(text, sizeof(text), "%s", error.what()); }
};
}  // namespace

bool taIsectorService::tryBuildRequest(taIsectRequest& request) {
    try {
        buildRequest(request);
        return true;
    } catch (const std::bad_alloc& error) {
        countDropped(DropReason(error).text);
    } catch (const std::length_error& error) {
        countDropped(DropReason(error).text);
    } catch (const taIsectError& error) {
        countDropped(DropReason(error).text);
    }
    request.clear();
    return false;
}

bool taIsectorService::tryExecuteRequest(taIsectRequest& request) {
    try {
        request.execute();
        return true;
    } catch (const std::bad_alloc& error) {
        countDropped(DropReason(error).text);
    } catch (const std::length_error& error) {
        countDropped(DropReason(error).text);
    } catch (const taIsectError& error) {
        countDropped(DropReason(error).text);
    }
    return false;
}

void taIsectorService::dropRequest(taIsectRequest& request) {
    // Meshes built before the failure are not recorded in the cache: it
    // still has their geometries unbuilt, so the next computation copies
    // and builds them again.
    request.clear();
}

void taIsectorService::countDropped(const char* reason) {
    // The first drop of this service is reported; a service that keeps
    // failing would otherwise report every frame.
    if (m_numDropped.fetch_add(1) == 0)
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "intersection service %s: %s; this computation is dropped and the isectors keep their "
                        "previous results",
                        getNameOrEmpty(), reason ? reason : "");
}

void taIsectorService::compute() {
    if (!tryBuildRequest(*m_syncRequest)) return;
    if (!tryExecuteRequest(*m_syncRequest)) {
        dropRequest(*m_syncRequest);
        return;
    }
    publishRequest(*m_syncRequest);
}

void taIsectorService::frameBegin() { compute(); }

void taIsectorService::frameBeginAll() {
    tbClassType* type = getStaticClassType();
    // The list's lock is recursive, so a service made or destroyed during a
    // frameBegin on this thread does not deadlock; indices are re-checked.
    type->lock_instance(true);
    for (std::size_t i = 0; i < type->size_instance(false); ++i)
        static_cast<taIsectorService*>(type->getInstance(i, false))->frameBegin();
    type->unlock_instance(true);
}

void taIsectorService::waitIdleAll() {
    tbClassType* type = getStaticClassType();
    // Under the list's lock, as frameBeginAll: no service is destroyed while
    // it is waited for. The workers never take this lock, so the wait ends.
    type->lock_instance(true);
    for (std::size_t i = 0; i < type->size_instance(false); ++i)
        static_cast<taIsectorService*>(type->getInstance(i, false))->waitIdle();
    type->unlock_instance(true);
}

void taIsectorService::setBvhCacheMaxAge(unsigned int computations) { m_scene->setMaxAge(computations); }
unsigned int taIsectorService::getBvhCacheMaxAge() const { return m_scene->getMaxAge(); }
std::size_t taIsectorService::getBvhCacheSize() const { return m_scene->size(); }
std::uint64_t taIsectorService::getNumBvhBuilds() const { return m_scene->getNumBuilds(); }

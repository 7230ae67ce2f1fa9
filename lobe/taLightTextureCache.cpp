// The lobes' shared intensity textures: one texture object per falloff and
// edge, and one per texture file, for as long as some lobe holds it.

#include "lobe/Implementation/taLightTextureCache.h"

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

#include "host/base/tbAlloc.h"
#include "host/render/tdTextureFactory.h"
#include "lightmap/taLightMap.h"

namespace {

// What two textures must have in common to share: the law and edge of a
// generated texture, or the file (device and inode) and its state (size and
// modification time) when it was read.
struct Key {
    enum Kind { KIND_GENERATED = 0, KIND_FILE = 1 };
    int kind = KIND_GENERATED;
    int falloff = 0;
    unsigned int size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t bytes = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator<(const Key& o) const {
        return std::tie(kind, falloff, size, device, inode, bytes, modifiedSeconds, modifiedNanoseconds) <
               std::tie(o.kind, o.falloff, o.size, o.device, o.inode, o.bytes, o.modifiedSeconds,
                        o.modifiedNanoseconds);
    }
};

class SharedTexture;

struct Cache {
    std::mutex lock;
    std::map<Key, SharedTexture*> textures;  // no references: each entry leaves with its texture's last
};

Cache& cache() {
    // Never destroyed: a lobe released while the process exits may still drop
    // the last reference on a shared texture after static destruction began.
    static Cache* instance = new Cache;
    return *instance;
}

// A texture in the cache. Its last reference is dropped under the cache's
// lock, which also takes it out of the cache, so a look-up never hands out a
// texture whose count has reached 0.
class SharedTexture : public tdTexture {
public:
    explicit SharedTexture(const Key& key) : m_key(key) {}

    int unref() const override {
        Cache& c = cache();
        int left;
        {
            std::lock_guard<std::mutex> guard(c.lock);
            left = unrefNoDelete();
            if (left == 0) {
                auto it = c.textures.find(m_key);
                if (it != c.textures.end() && it->second == this) c.textures.erase(it);
            }
        }
        if (left == 0) delete this;
        return left;
    }

    // Frees a texture that was made but never handed out (its count is 0).
    static void discard(SharedTexture* texture) { delete texture; }

    const Key& key() const { return m_key; }

private:
    ~SharedTexture() override = default;
    Key m_key;
};

// The entry of key, referenced for the caller; null when there is none.
// Caller holds the cache's lock.
tbRefPtr<tdTexture> findLocked(Cache& c, const Key& key) {
    auto it = c.textures.find(key);
    return it == c.textures.end() ? tbRefPtr<tdTexture>() : tbRefPtr<tdTexture>(it->second);
}

// Publishes a texture made outside the lock, or hands out the one another
// caller published meanwhile (and frees the new one).
tbRefPtr<tdTexture> publish(SharedTexture* made) {
    Cache& c = cache();
    tbRefPtr<tdTexture> result;
    SharedTexture* unused = nullptr;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        result = findLocked(c, made->key());
        if (result) {
            unused = made;
        } else {
            try {
                c.textures.emplace(made->key(), made);
            } catch (const std::bad_alloc&) {
                // No room for the entry: the texture serves this caller unshared.
            }
            result = made;
        }
    }
    if (unused) SharedTexture::discard(unused);
    return result;
}

}  // namespace

tbRefPtr<tdTexture> taLightTextureCache::acquireGenerated(int falloff, unsigned int size) {
    Key key;
    key.kind = Key::KIND_GENERATED;
    key.falloff = falloff;
    key.size = size;
    Cache& c = cache();
    {
        std::lock_guard<std::mutex> guard(c.lock);
        tbRefPtr<tdTexture> found = findLocked(c, key);
        if (found) return found;
    }
    // Made outside the lock: a texture of 128 x 128 takes a while, and other
    // lobes' look-ups and releases need not wait for it.
    auto* texture = new SharedTexture(key);
    if (!texture) return tbRefPtr<tdTexture>();
    texture->setWrap(tdTexture::WRAP_CLAMP_TO_EDGE, tdTexture::WRAP_CLAMP_TO_EDGE, 0, 0);
    texture->setMinFilter(tdTexture::FILTER_LINEAR, 0);
    texture->setMagFilter(tdTexture::FILTER_LINEAR);
    texture->setFormat(tdTexture::FORMAT_RGB, tdTexture::TYPE_UNSIGNED_BYTE);
    const std::size_t bytes = std::size_t(size) * size * 3;
    void* bits = tbAllocRef::malloc(bytes);
    if (!bits) {
        SharedTexture::discard(texture);
        return tbRefPtr<tdTexture>();
    }
    taLightMap::instance()->creatLightTextureBits(int(size), static_cast<taLightLobe::Falloff>(falloff),
                                                  static_cast<unsigned char*>(bits));
    texture->setImageLevel(0, bits);
    texture->setDimensions(int(size), int(size), 0, 0);
    return publish(texture);
}

tbRefPtr<tdTexture> taLightTextureCache::acquireFile(const char* file, tdTextureFactory* factory) {
    if (!factory || !file) return tbRefPtr<tdTexture>();
    struct stat status {};
    if (::stat(file, &status) != 0) {
        // Nothing to share: the factory says why the file cannot be read.
        return tbRefPtr<tdTexture>(factory->read(file, nullptr, true, nullptr, nullptr, 3));
    }
    Key key;
    key.kind = Key::KIND_FILE;
    key.device = std::uint64_t(status.st_dev);
    key.inode = std::uint64_t(status.st_ino);
    key.bytes = std::int64_t(status.st_size);
    key.modifiedSeconds = std::int64_t(status.st_mtim.tv_sec);
    key.modifiedNanoseconds = std::int64_t(status.st_mtim.tv_nsec);
    Cache& c = cache();
    {
        std::lock_guard<std::mutex> guard(c.lock);
        tbRefPtr<tdTexture> found = findLocked(c, key);
        if (found) return found;
    }
    auto* texture = new SharedTexture(key);
    if (!texture) return tbRefPtr<tdTexture>();
    // The factory fills the texture it is given and leaves it untouched when
    // the file cannot be read.
    if (!factory->read(file, nullptr, true, texture, nullptr, 3)) {
        SharedTexture::discard(texture);
        return tbRefPtr<tdTexture>();
    }
    return publish(texture);
}

std::size_t taLightTextureCache::size() {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.textures.size();
}

// The lobes' shared intensity textures: one texture object per falloff and
// edge, and one per texture file, for as long as some lobe holds it.

#include "lobe/Implementation/taLightTextureCache.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

#include "host/base/tbAlloc.h"
#include "host/render/tdPhotometricData.h"
#include "host/render/tdTextureFactory.h"
#include "lightmap/taLightMap.h"

namespace {

// Which file, and in which state: device, inode, size and modification time.
struct FileIdentity {
    bool valid = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t bytes = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const FileIdentity& o) const {
        return valid == o.valid && device == o.device && inode == o.inode && bytes == o.bytes &&
               modifiedSeconds == o.modifiedSeconds && modifiedNanoseconds == o.modifiedNanoseconds;
    }
    bool operator<(const FileIdentity& o) const {
        return std::tie(device, inode, bytes, modifiedSeconds, modifiedNanoseconds) <
               std::tie(o.device, o.inode, o.bytes, o.modifiedSeconds, o.modifiedNanoseconds);
    }
};

// The identity of a file now (not valid when it cannot be asked).
FileIdentity identify(const char* file) {
    FileIdentity identity;
    struct stat status {};
    if (!file || ::stat(file, &status) != 0) return identity;
    identity.valid = true;
    identity.device = std::uint64_t(status.st_dev);
    identity.inode = std::uint64_t(status.st_ino);
    identity.bytes = std::int64_t(status.st_size);
    identity.modifiedSeconds = std::int64_t(status.st_mtim.tv_sec);
    identity.modifiedNanoseconds = std::int64_t(status.st_mtim.tv_nsec);
    return identity;
}

// What two textures must have in common to share: the law and edge of a
// generated texture; the file (device and inode) and its state (size and
// modification time) when it was read; the distribution (by address: each
// photometric texture holds its distribution, so no other can take that
// address while the entry lives), the edge and the spread angle.
struct Key {
    enum Kind { KIND_GENERATED = 0, KIND_FILE = 1, KIND_PHOTOMETRIC = 2 };
    int kind = KIND_GENERATED;
    int falloff = 0;
    unsigned int size = 0;
    std::uint32_t spreadBits = 0;
    std::uintptr_t data = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t bytes = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    void setFile(const FileIdentity& file) {
        device = file.device;
        inode = file.inode;
        bytes = file.bytes;
        modifiedSeconds = file.modifiedSeconds;
        modifiedNanoseconds = file.modifiedNanoseconds;
    }
    bool operator<(const Key& o) const {
        return std::tie(kind, falloff, size, spreadBits, data, device, inode, bytes, modifiedSeconds,
                        modifiedNanoseconds) < std::tie(o.kind, o.falloff, o.size, o.spreadBits, o.data, o.device,
                                                        o.inode, o.bytes, o.modifiedSeconds, o.modifiedNanoseconds);
    }
};

class SharedTexture;

struct Cache {
    std::mutex lock;
    std::map<Key, SharedTexture*> textures;  // no references: each entry leaves with its texture's last
    // Distributions by the file they were read from. The cache holds these:
    // one that nobody else holds any more is let go at the next look-up.
    std::map<FileIdentity, tbRefPtr<const tdPhotometricData>> photometricData;
};

// Lets go of the distributions only the cache still holds. Lock held.
void prunePhotometricDataLocked(Cache& c) {
    for (auto it = c.photometricData.begin(); it != c.photometricData.end();)
        it = it->second->getRef() == 1 ? c.photometricData.erase(it) : std::next(it);
}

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
    explicit SharedTexture(const Key& key, const tdPhotometricData* data = nullptr) : m_key(key), m_data(data) {}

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
    tbRefPtr<const tdPhotometricData> m_data;  // a photometric texture's distribution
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

// A texture of the cache's own making: a light texture (clamp to edge,
// linear, no mipmaps) of size x size RGB texels, its bits to be filled.
SharedTexture* makeLightTexture(const Key& key, unsigned int size, unsigned char** bits,
                                const tdPhotometricData* data = nullptr) {
    auto* texture = new SharedTexture(key, data);
    if (!texture) return nullptr;
    texture->setWrap(tdTexture::WRAP_CLAMP_TO_EDGE, tdTexture::WRAP_CLAMP_TO_EDGE, 0, 0);
    texture->setMinFilter(tdTexture::FILTER_LINEAR, 0);
    texture->setMagFilter(tdTexture::FILTER_LINEAR);
    texture->setFormat(tdTexture::FORMAT_RGB, tdTexture::TYPE_UNSIGNED_BYTE);
    void* block = tbAllocRef::malloc(std::size_t(size) * size * 3);
    if (!block) {
        SharedTexture::discard(texture);
        return nullptr;
    }
    texture->setImageLevel(0, block);
    texture->setDimensions(int(size), int(size), 0, 0);
    *bits = static_cast<unsigned char*>(block);
    return texture;
}

// The entry of key, referenced for the caller, or null.
tbRefPtr<tdTexture> find(const Key& key) {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    return findLocked(c, key);
}

}  // namespace

tbRefPtr<tdTexture> taLightTextureCache::acquireGenerated(int falloff, unsigned int size) {
    Key key;
    key.kind = Key::KIND_GENERATED;
    key.falloff = falloff;
    key.size = size;
    if (tbRefPtr<tdTexture> found = find(key)) return found;
    // Made outside the lock: a texture of 128 x 128 takes a while, and other
    // lobes' look-ups and releases need not wait for it.
    unsigned char* bits = nullptr;
    SharedTexture* texture = makeLightTexture(key, size, &bits);
    if (!texture) return tbRefPtr<tdTexture>();
    taLightMap::instance()->creatLightTextureBits(int(size), static_cast<taLightLobe::Falloff>(falloff), bits);
    return publish(texture);
}

tbRefPtr<tdTexture> taLightTextureCache::acquireFile(const char* file, tdTextureFactory* factory) {
    if (!factory || !file) return tbRefPtr<tdTexture>();
    const FileIdentity before = identify(file);
    // Nothing to share: the factory says why the file cannot be read.
    if (!before.valid) return tbRefPtr<tdTexture>(factory->read(file, nullptr, true, nullptr, nullptr, 3));
    Key key;
    key.kind = Key::KIND_FILE;
    key.setFile(before);
    if (tbRefPtr<tdTexture> found = find(key)) return found;
    auto* texture = new SharedTexture(key);
    if (!texture) return tbRefPtr<tdTexture>();
    // The factory fills the texture it is given and leaves it untouched when
    // the file cannot be read.
    if (!factory->read(file, nullptr, true, texture, nullptr, 3)) {
        SharedTexture::discard(texture);
        return tbRefPtr<tdTexture>();
    }
    // A file written while it was read may hold other texels than its
    // identity says: the texture is this caller's alone then.
    if (!(identify(file) == before)) return tbRefPtr<tdTexture>(texture);
    return publish(texture);
}

tbRefPtr<const tdPhotometricData> taLightTextureCache::acquirePhotometricData(const char* file, std::string& error) {
    const FileIdentity before = identify(file);
    Cache& c = cache();
    if (before.valid) {
        std::lock_guard<std::mutex> guard(c.lock);
        prunePhotometricDataLocked(c);
        auto it = c.photometricData.find(before);
        if (it != c.photometricData.end()) return it->second;
    }
    // Read outside the lock: other lobes need not wait for the file.
    tbRefPtr<const tdPhotometricData> data = tdPhotometricData::read(file, error);
    if (!data) return data;
    // A file written while it was read may hold another distribution than
    // its identity says: it is this caller's alone then.
    if (!before.valid || !(identify(file) == before)) return data;
    std::lock_guard<std::mutex> guard(c.lock);
    try {
        // Another caller may have read it meanwhile: theirs is shared.
        auto entry = c.photometricData.emplace(before, data);
        return entry.first->second;
    } catch (const std::bad_alloc&) {
        return data;  // no room for the entry: not shared
    }
}

tbRefPtr<tdTexture> taLightTextureCache::acquirePhotometric(const tdPhotometricData* data, unsigned int size,
                                                            float spreadAngle) {
    if (!data) return tbRefPtr<tdTexture>();
    Key key;
    key.kind = Key::KIND_PHOTOMETRIC;
    key.size = size;
    std::memcpy(&key.spreadBits, &spreadAngle, sizeof(float));
    key.data = reinterpret_cast<std::uintptr_t>(data);
    if (tbRefPtr<tdTexture> found = find(key)) return found;
    unsigned char* bits = nullptr;
    SharedTexture* texture = makeLightTexture(key, size, &bits, data);
    if (!texture) return tbRefPtr<tdTexture>();
    taLightLobe::createIesTextureBits(*data, int(size), spreadAngle, bits);
    return publish(texture);
}

std::size_t taLightTextureCache::size() {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.textures.size();
}

std::size_t taLightTextureCache::photometricDataSize() {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    prunePhotometricDataLocked(c);
    return c.photometricData.size();
}

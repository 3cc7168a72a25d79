// What the bands of one paint work out once between them (BandedPaint.h):
// tables of rows of values that depend only on the frame (the projected
// points of a grid row in 3D, the cells of a row of cells), not on the
// band. Each band of a paint by the painters draws the whole sequence of
// calls clipped to its rows, and a figure of the 3D view crosses many
// bands: without the table every band would project again the points of
// every grid row that reaches it.
//
// A row is filled by the first band that asks for it; a band that asks
// while another fills it fills rows it needs later that no band has started
// on (TryFill), or else a copy of its own, instead of waiting, so no band
// ever waits for another. The values of a row are the same whoever
// fills it (the fill must depend only on the row and the key), so the
// pixels are those of a one-thread paint whatever the order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

class CFrameShare {
public:
    template <class T> class CRows {
    public:
        int GetRowCount() const { return m_nRows; }
        // Row i (0 .. GetRowCount() - 1): the shared one, filled by
        // fFill(T*) when no band has yet, or pScratch (room for a row)
        // filled by fFill while another band fills the shared one.
        template <class F> const T* Row(int i, T* pScratch, F&& fFill) {
            T* pRow = m_pData.get() + static_cast<size_t>(i) * static_cast<size_t>(m_nLen);
            std::atomic<std::uint8_t>& state = m_pStates[static_cast<size_t>(i)];
            std::uint8_t nState = state.load(std::memory_order_acquire);
            if (nState == kReady) return pRow;
            if (nState == kEmpty && state.compare_exchange_strong(nState, kBusy, std::memory_order_acquire)) {
                fFill(pRow);
                state.store(kReady, std::memory_order_release);
                return pRow;
            }
            fFill(pScratch);
            return pScratch;
        }
        // True while a band fills row i.
        bool IsBusy(int i) const {
            return m_pStates[static_cast<size_t>(i)].load(std::memory_order_relaxed) == kBusy;
        }
        // Fills row i by fFill(T*) when no band has started on it: the work
        // of a band that would otherwise fill a copy of a row another band
        // is filling, on a row it needs later. False when a band has.
        template <class F> bool TryFill(int i, F&& fFill) {
            std::atomic<std::uint8_t>& state = m_pStates[static_cast<size_t>(i)];
            std::uint8_t nState = state.load(std::memory_order_relaxed);
            if (nState != kEmpty || !state.compare_exchange_strong(nState, kBusy, std::memory_order_acquire))
                return false;
            fFill(m_pData.get() + static_cast<size_t>(i) * static_cast<size_t>(m_nLen));
            state.store(kReady, std::memory_order_release);
            return true;
        }

    private:
        friend class CFrameShare;
        static constexpr std::uint8_t kEmpty = 0, kBusy = 1, kReady = 2;
        void Prepare(int nRows, int nLen) {
            const size_t nValues = static_cast<size_t>(nRows) * static_cast<size_t>(nLen);
            // Kept from paint to paint, so a paint touches memory already
            // mapped; values need no clearing (a row is read only once
            // filled), the states do.
            if (nValues > m_nCapacity) {
                m_pData = std::make_unique_for_overwrite<T[]>(nValues);
                m_nCapacity = nValues;
            }
            if (static_cast<size_t>(nRows) > m_nStateCapacity) {
                m_pStates = std::make_unique<std::atomic<std::uint8_t>[]>(static_cast<size_t>(nRows));
                m_nStateCapacity = static_cast<size_t>(nRows);
            }
            for (int i = 0; i < nRows; ++i)
                m_pStates[static_cast<size_t>(i)].store(kEmpty, std::memory_order_relaxed);
            m_nRows = nRows;
            m_nLen = nLen;
        }
        std::unique_ptr<T[]> m_pData;
        std::unique_ptr<std::atomic<std::uint8_t>[]> m_pStates;
        size_t m_nCapacity = 0, m_nStateCapacity = 0;
        int m_nRows = 0, m_nLen = 0;
    };

    // The table of key (every input its rows depend on, as bytes) in this
    // paint: nRows rows of nLen values, made by the first band that asks.
    template <class T> CRows<T>& Rows(const std::string& strKey, int nRows, int nLen) {
        std::lock_guard lock(m_mutex);
        STable<T>* pFree = nullptr;
        for (const auto& pEntry : m_entries) {
            if (pEntry->pType != &typeid(T)) continue;
            auto* pTable = static_cast<STable<T>*>(pEntry.get());
            if (pEntry->bInUse && pEntry->strKey == strKey && pTable->rows.m_nRows == nRows &&
                pTable->rows.m_nLen == nLen)
                return pTable->rows;
            if (!pEntry->bInUse && !pFree) pFree = pTable;
        }
        if (!pFree) {
            auto pNew = std::make_unique<STable<T>>();
            pFree = pNew.get();
            m_entries.push_back(std::move(pNew));
        }
        pFree->bInUse = true;
        pFree->strKey = strKey;
        pFree->rows.Prepare(nRows, nLen);
        return pFree->rows;
    }

    // Between paints: the tables are free for the next one, keeping their
    // memory.
    void Reset() {
        std::lock_guard lock(m_mutex);
        for (const auto& pEntry : m_entries)
            pEntry->bInUse = false;
    }

    // Appends the bytes of a value to a key.
    template <class V> static void AddToKey(std::string& strKey, const V& value) {
        strKey.append(reinterpret_cast<const char*>(&value), sizeof value);
    }

private:
    struct SEntry {
        virtual ~SEntry() = default;
        const std::type_info* pType = nullptr;
        std::string strKey;
        bool bInUse = false;
    };
    template <class T> struct STable : SEntry {
        STable() { pType = &typeid(T); }
        CRows<T> rows;
    };
    std::mutex m_mutex;
    std::vector<std::unique_ptr<SEntry>> m_entries;
};

#include "ConvertGdal.h"

#include "OutputWriter.h"

#include <cpl_string.h>
#include <cpl_vsi.h>

#include <atomic>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

std::string NameOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

std::string PrefixOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
}

} // namespace

CGdalOutput::CGdalOutput(const std::string& strTarget) : m_strTarget(strTarget) {
    static std::atomic<unsigned> s_nNext{0};
    m_strDir =
        "/vsimem/tesk-convert-" + std::to_string(::getpid()) + "-" + std::to_string(s_nNext.fetch_add(1));
    m_strPath = m_strDir + "/" + NameOf(strTarget);
}

CGdalOutput::~CGdalOutput() {
    VSIRmdirRecursive(m_strDir.c_str());
}

bool CGdalOutput::Commit(std::string& strWhy) {
    const std::string strName = NameOf(m_strTarget);
    const std::string strPrefix = PrefixOf(m_strTarget);
    std::vector<std::string> names;
    {
        const CPLStringList list(VSIReadDir(m_strDir.c_str()));
        for (int i = 0; i < list.size(); ++i) {
            const std::string str = list[i];
            if (str != "." && str != ".." && str != strName) names.push_back(str);
        }
    }
    names.push_back(strName); // the file itself, last
    // Every file is written whole before any is renamed, so that a failure
    // leaves all the earlier files as they were.
    std::vector<std::unique_ptr<COutputFile>> files;
    for (const std::string& str : names) {
        vsi_l_offset nSize = 0;
        const GByte* pData = VSIGetMemFileBuffer((m_strDir + "/" + str).c_str(), &nSize, FALSE);
        if (!pData && str == strName) {
            strWhy = "cannot write '" + m_strTarget + "': the GDAL driver made no file";
            return false;
        }
        if (!pData) continue; // a folder or a file the driver has removed
        auto pFile = std::make_unique<COutputFile>(strPrefix + str);
        if (!pFile->Open() || !pFile->Write(pData, static_cast<size_t>(nSize)) || !pFile->Finish()) {
            strWhy = pFile->GetError();
            return false;
        }
        files.push_back(std::move(pFile));
    }
    for (auto& pFile : files) {
        if (!pFile->Commit()) {
            strWhy = pFile->GetError();
            return false;
        }
    }
    return true;
}

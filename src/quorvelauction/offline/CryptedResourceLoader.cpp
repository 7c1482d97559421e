#include "quorvelauction/offline/CryptedResourceLoader.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "quorvelauction/common/GlobalConfig.h"
#include "quorvelauction/offline/CryptedFileInputStream.h"
#include "vtl/Exceptions.h"
#include "vtl/Velocity.h"

namespace quorvelauction::offline {

namespace {

// The name's path below the application folder with "." and ".." steps
// taken, as parts; none when it leads above the folder.
std::optional<std::vector<std::string>> normalized(const std::string& name) {
  std::vector<std::string> parts;
  for (const std::string& part : platform::Strings::split(name, "/")) {
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (parts.empty()) {
      return std::nullopt;
    } else {
      parts.pop_back();
    }
  }
  return parts;
}

// Whether the name stands for a file inside the template folder of the
// domain it names, "WEB-INF/<domain>/webtemplate/", once its steps and the
// links on its way are followed. Names come from auction data (the listing
// variation) and from templates; none may reach what a user or a record
// wrote, such as the preview pages or the user's files.
bool insideTemplateFolder(const std::string& app, const std::string& name) {
  // The system would open the name only up to a zero byte.
  if (name.find('\0') != std::string::npos) return false;
  std::optional<std::vector<std::string>> parts = normalized(name);
  if (!parts || parts->size() < 4 || (*parts)[0] != "WEB-INF" || (*parts)[2] != "webtemplate") return false;
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path folder = fs::weakly_canonical(fs::path(app) / "WEB-INF" / (*parts)[1] / "webtemplate", error);
  if (error) return false;
  fs::path file = fs::weakly_canonical(fs::path(app) / name, error);
  if (error) return false;
  auto [end, at] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return end == folder.end() && at != file.end();
}

}  // namespace

void CryptedResourceLoader::registerClass(vtl::Engine& engine) {
  engine.registerLoaderClass(kClassName, [] { return std::make_unique<CryptedResourceLoader>(); });
}

void CryptedResourceLoader::registerClass() { registerClass(vtl::Velocity::engine()); }

bool CryptedResourceLoader::isSourceModified(const vtl::Resource&) { return true; }

void CryptedResourceLoader::init(const vtl::LoaderSettings&) {}

platform::InputStreamPtr CryptedResourceLoader::getResourceStream(const std::string& name) {
  if (name == "VM_global_library.vm") throw vtl::ResourceNotFoundException(name);
  std::string app = common::GlobalConfig::getPath();
  if (!insideTemplateFolder(app, name)) throw vtl::ResourceNotFoundException(name);
  std::string path = app + name;
  try {
    return std::make_unique<CryptedFileInputStream>(path);
  } catch (const platform::FileNotFoundException& e) {
    platform::printStackTrace(e);
    throw vtl::ResourceNotFoundException(name);
  }
}

int64_t CryptedResourceLoader::getLastModified(const vtl::Resource&) { return 0; }

}  // namespace quorvelauction::offline

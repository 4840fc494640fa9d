// Loads a movie through the player and keeps its context and root alive for one node.
#include "CCGameSWF/CCSWFNode_imp.h"

#include "CCGameSWF/CCGameSWF.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"

CCSWFNode_imp::~CCSWFNode_imp() {
  engine::log("~CCSWFNode_imp");
  // The root is let go before the player context that loaded it.
  movieRoot_.reset();
  player_.reset();
}

bool CCSWFNode_imp::initWithSWFFile(const char* file) {
  engine::log("需要加载的swf文件 : %s", file);
  engine::FileUtils* files = engine::FileUtils::getInstance();
  std::string fullPath = files->fullPathForFilename(file);
  engine::log("转换后的swf文件 : %s %s", fullPath.c_str(),
              files->isFileExist(fullPath) ? "true" : "false");
  if (fullPath.empty()) return false;

  // The first call registers the file opener and renderer, so it must come before loadMovie().
  CCGameSWF::sharedInstance();
  player_ = swf::PlayerContext::create();
  movieRoot_ = player_->loadMovie(fullPath);
  // definition() stays null after a failure, so the caller must check the result before using it.
  if (!movieRoot_) {
    engine::log("ERROR: Cannot open input file %s", file);
    return false;
  }
  return true;
}

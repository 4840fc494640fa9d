// A fighter: an SWF node with a camp and a home position that plays its stand, run, attack,
// skill and buff animations by label and runs to a target and back around an attack.
#pragma once

#include <string>

#include "CCGameSWF/CCSWFNode.h"

// Attack kinds of doAtk.
enum { NORMALATK = 0, SKILLATK = 1, AOYIATK = 2 };

class BattleHero : public CCSWFNode {
 public:
  // Units (of the parent's coordinates) per second, running to and from a target.
  static constexpr float kMoveSpeed = 100.0f;

  // An autoreleased hero playing `file` on repeat (its attack return waits for frame 1 to come
  // round again), or null when the movie cannot be loaded.
  static BattleHero* create(const char* file);

  void setCamp(int camp);
  int getCamp() const { return camp_; }
  void setBattlePos(int index, const engine::Point& position);
  int getBattlePosIndex() const { return battlePosIndex_; }
  const engine::Point& getBattlePos() const { return battlePos_; }
  const std::string& getSkillFile() const { return skillFile_; }

  void doStand();
  void doRun();
  void doSkill();
  void doAoyi();
  // A hit effect as a child of the hero.
  void doBlood();
  // The death effect takes the hero's place in its parent.
  void doDead();
  void doMana();
  void doBlock();
  void doMiss();
  void doCrit();

  // Runs from the battle position to `target`, stands, then releases the attack of `kind`
  // (a skill attack plays `skillFile`), then runs back.
  void doAtk(const engine::Point& target, int kind, const char* skillFile);

  // The steps of the attack, run as callbacks.
  void releaseFire();
  void releaseAoyi();
  void releaseSkill();
  void atkOverCall(engine::Ref* sender);

 protected:
  BattleHero() = default;

 private:
  // A stopped-at-the-end effect movie, or null (logged).
  static CCSWFNode* createEffect(const char* file);
  void moveTo(const engine::Point& target);

  int camp_ = 0;
  int battlePosIndex_ = 0;
  engine::Point battlePos_;
  std::string skillFile_;
};

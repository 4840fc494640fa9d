// BattleHero: label-driven animations and the run-attack-return sequence of a fighter.
#include "sources/BattleHero.h"

#include <cmath>

#include "engine/actions/CallFunc.h"
#include "engine/actions/IntervalActions.h"
#include "engine/actions/Sequence.h"
#include "engine/base/Log.h"

namespace {
// Plays a fighter's animations by jumping to movie labels and drives an attack as a chain of
// callbacks. doAtk queues the run, the stand and a release step; the release step starts the blow
// or the skill effect and hooks a frame listener, which ends in atkOverCall and sends the hero
// back to battlePos_. Hit and death effects are separate movies added to the node tree.
const char* const kHurtEffect = "res/graphics/swf/hurt.swf";
const char* const kDeadEffect = "res/graphics/swf/dead.swf";

float distance(const engine::Point& a, const engine::Point& b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}
}  // namespace

BattleHero* BattleHero::create(const char* file) {
  auto* hero = new BattleHero();
  if (!hero->initWithSWFFile(file)) {
    // Gives up the reference held since new; autorelease is reached only on success.
    hero->release();
    return nullptr;
  }
  hero->setRepeat(true);
  hero->autorelease();
  return hero;
}

CCSWFNode* BattleHero::createEffect(const char* file) {
  CCSWFNode* effect = CCSWFNode::create(file);
  if (!effect) engine::log("BattleHero: effect %s could not be created", file);
  return effect;
}

void BattleHero::setCamp(int camp) {
  camp_ = camp;
  if (camp == 1) setFlipX(true);
}

void BattleHero::setBattlePos(int index, const engine::Point& position) {
  battlePosIndex_ = index;
  battlePos_ = position;
}

void BattleHero::doStand() { gotoLabel("zhanli"); }
void BattleHero::doRun() { gotoLabel("paobu"); }
void BattleHero::doSkill() { gotoLabel("buff"); }
void BattleHero::doAoyi() { gotoLabel("jineng"); }

void BattleHero::doBlood() {
  if (CCSWFNode* hurt = createEffect(kHurtEffect)) addChild(hurt, 0);
}

void BattleHero::doDead() {
  engine::Node* parent = getParent();
  if (!parent) {
    engine::log("BattleHero: doDead on a hero without a parent");
    return;
  }
  if (CCSWFNode* dead = createEffect(kDeadEffect)) {
    dead->setPosition(getPosition());
    parent->addChild(dead, getZOrder());
  }
  // Comes last because the parent may hold the final reference, so no member may be touched
  // afterwards. The hero goes even when the effect could not be created.
  removeFromParentAndCleanup(true);
}

void BattleHero::doMana() { engine::log("玩蛋去吧，没这个选项"); }
void BattleHero::doBlock() { engine::log("CRIT"); }
void BattleHero::doMiss() { engine::log("MISS"); }
void BattleHero::doCrit() { engine::log("CRIT"); }

void BattleHero::doAtk(const engine::Point& target, int kind, const char* skillFile) {
  // Snaps home first, since the run's duration is computed from battlePos_ and not from where the
  // hero stands.
  setPosition(battlePos_);
  doRun();
  // Distance over speed keeps the pace equal for near and far targets: (0, 0) to (300, 400) is 500
  // units, so 5 seconds.
  auto* move = engine::MoveTo::create(distance(battlePos_, target) / kMoveSpeed, target);
  auto* stand = engine::CallFunc::create(this, callfunc_selector(BattleHero::doStand));
  // The default release, also used for a kind that is none of the three.
  engine::SEL_CallFunc release = callfunc_selector(BattleHero::releaseFire);
  if (kind == SKILLATK) {
    ENGINE_ASSERT(skillFile != nullptr, "技能资源文件必须不为空！！！！");
    // Without an effect to play, the skill goes off as a normal attack.
    if (skillFile) {
      // Kept as a member because releaseSkill reads it only after the run, when the caller's
      // pointer may be gone.
      skillFile_ = skillFile;
      release = callfunc_selector(BattleHero::releaseSkill);
    }
  } else if (kind == AOYIATK) {
    release = callfunc_selector(BattleHero::releaseAoyi);
  }
  auto* releaseStep = engine::CallFunc::create(this, release);
  runAction(engine::Sequence::create({move, stand, releaseStep}));
}

void BattleHero::releaseFire() {
  gotoLabel("gongji");
  addFrameListener(1, this, menu_selector(BattleHero::atkOverCall));
}

void BattleHero::releaseAoyi() { releaseFire(); }

void BattleHero::releaseSkill() {
  gotoLabel("buff");
  CCSWFNode* effect = createEffect(skillFile_.c_str());
  if (!effect) {
    // Nothing to wait for: the hero goes back at once.
    atkOverCall(this);
    return;
  }
  addChild(effect, 0);
  // Listens on the effect, not on the hero, so the return waits for the effect's movie.
  effect->addFrameListener(-1, this, menu_selector(BattleHero::atkOverCall));
}

void BattleHero::atkOverCall(engine::Ref* /*sender*/) {
  // The hero's movie repeats, so a listener left on it would fire again and start another move
  // home.
  removeListeners();
  moveTo(battlePos_);
}

void BattleHero::moveTo(const engine::Point& target) {
  runAction(engine::MoveTo::create(distance(getPosition(), target) / kMoveSpeed, target));
}

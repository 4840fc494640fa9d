-- Where the fighters stand and strike on the battle screen, from the visible size alone (no
-- engine calls, so it is the same on every screen shape the design resolution gives).
local plan = {}

-- Home position of a hero: camp 0 on the left, camp 1 mirrored on the right; slot 0 in front
-- (nearest the middle and lowest on the screen), slots 1 and 2 staggered behind it.
function plan.homePosition(camp, pos, width, height)
  local x = width * (0.36 - 0.10 * pos)
  local y = height * (0.30 + 0.09 * pos)
  if camp == 1 then
    x = width - x
  end
  return x, y
end

-- The point an attacker runs to: 70 units short of the target, on the attacker's side.
function plan.strikePoint(attackerCamp, targetX, targetY)
  if attackerCamp == 0 then
    return targetX - 70, targetY
  end
  return targetX + 70, targetY
end

-- Lower heroes are nearer the viewer and are drawn over the ones behind them.
function plan.zOrder(y, height)
  return math.floor((height - y) / 10)
end

-- Seconds a run of the hero actions takes at 100 units per second.
function plan.runSeconds(x1, y1, x2, y2)
  local dx, dy = x2 - x1, y2 - y1
  return math.sqrt(dx * dx + dy * dy) / 100
end

return plan

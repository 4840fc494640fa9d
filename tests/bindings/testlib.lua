-- Tiny assertion helpers for the binding scripts run by luarun: any failure raises an error, which
-- luarun turns into a non-zero exit.
local T = {}

function T.eq(expected, actual, what)
  if expected ~= actual then
    error(string.format("%s: expected %s, got %s", what or "value", tostring(expected),
                        tostring(actual)), 2)
  end
end

-- Runs f(...) and returns its error message; fails when f succeeds.
function T.fails(f, ...)
  local ok, message = pcall(f, ...)
  if ok then error("expected a script error", 2) end
  return tostring(message)
end

-- The tolua argument failure text for function `name`, argument `n` of type `found`.
function T.argError(name, n, found, expected)
  return string.format("error in function '%s'.\n     argument #%d is '%s'; '%s' expected.\n",
                       name, n, found, expected)
end

-- Fails unless `message` ends with `tail` (errors carry a "file:line: " prefix).
function T.endsWith(tail, message, what)
  if message:sub(-#tail) ~= tail then
    error(string.format("%s: message\n%s\ndoes not end with\n%s", what or "error", message, tail), 2)
  end
end

-- Runs f once, `frames` frames from now (the autorelease pool lets go of the frame's objects at
-- the end of each frame).
function T.later(frames, f)
  local scheduler = Director:getInstance():getScheduler()
  local entry, calls = nil, 0
  entry = scheduler:scheduleScriptFunc(function()
    calls = calls + 1
    if calls < frames then return end
    scheduler:unscheduleScriptEntry(entry)
    f()
  end, 0, false)
end

return T

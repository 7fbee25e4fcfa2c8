window.__glimraJoin && window.__glimraJoin({JOIN})

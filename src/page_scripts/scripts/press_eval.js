window.__glimraPress && window.__glimraPress('Escape')

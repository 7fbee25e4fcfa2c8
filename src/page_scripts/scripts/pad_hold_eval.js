window.postMessage({ type: 'glimra:pad-hold', on: {ON} }, '*')

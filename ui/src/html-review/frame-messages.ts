// The few messages the View frame may send. The frame may run the document's
// own scripts (once the user allows them), so anything else, or anything from
// another window, is dropped.
// No message resolves a thread: the thread's popup and its Resolve are drawn
// by the interface, outside the frame's document, where the page's styles
// and scripts do not reach. A save changes the file: it counts only with the
// key the helper keeps from the document's scripts, which the helper sends
// only while a key press of the user's is being handled. The document's
// scripts run first and can fool the helper, so the View also takes the
// user's own press from the native side (user-input.ts) before it acts.
import type { TextAnchor } from '../review-comments/review-types';

export type FrameMessage =
  | { type: 'quor-review'; action: 'menu'; x: number; y: number; anchor: TextAnchor }
  | { type: 'quor-review'; action: 'open'; id: string; x: number; y: number }
  | { type: 'quor-review'; action: 'scroll'; y: number }
  | { type: 'quor-review'; action: 'save' }
  | { type: 'quor-review'; action: 'click' };

const isText = (v: unknown, max: number) => typeof v === 'string' && v.length <= max;
const isNumber = (v: unknown) => typeof v === 'number' && Number.isFinite(v);

/** A fresh key for one frame's helper. */
export function frameKey(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export function readFrameMessage(
  event: MessageEvent,
  frameWindow: Window | null | undefined,
  key: string,
): FrameMessage | null {
  if (!frameWindow || event.source !== frameWindow) return null;
  const d = event.data as Record<string, unknown> | null;
  if (typeof d !== 'object' || d === null || d.type !== 'quor-review') return null;
  const keyed = typeof d.key === 'string' && d.key !== '' && d.key === key;
  if (d.action === 'open' && isText(d.id, 200) && isNumber(d.x) && isNumber(d.y))
    return { type: 'quor-review', action: 'open', id: d.id as string, x: d.x as number, y: d.y as number };
  if (d.action === 'save' && keyed) return { type: 'quor-review', action: 'save' };
  if (d.action === 'click') return { type: 'quor-review', action: 'click' };
  if (d.action === 'scroll' && isNumber(d.y))
    return { type: 'quor-review', action: 'scroll', y: d.y as number };
  if (d.action === 'menu' && isNumber(d.x) && isNumber(d.y)) {
    const a = d.anchor as Record<string, unknown> | null;
    if (typeof a !== 'object' || a === null || !isText(a.quote, 100_000)) return null;
    if (a.prefix !== undefined && !isText(a.prefix, 32)) return null;
    if (a.suffix !== undefined && !isText(a.suffix, 32)) return null;
    const anchor: TextAnchor = { quote: a.quote as string };
    if (a.prefix) anchor.prefix = a.prefix as string;
    if (a.suffix) anchor.suffix = a.suffix as string;
    return { type: 'quor-review', action: 'menu', x: d.x as number, y: d.y as number, anchor };
  }
  return null;
}

// Runs inside the frame, before any of the document's scripts: reports
// right-clicks on a selection, the comment runtime's popups (a thread and
// the point to show it at), the save keys, clicks and scroll positions to
// the parent; opens a comment or restores the scroll position when the
// parent asks. Links never navigate the frame: one to "#id" scrolls there,
// any other does nothing. It takes its own element out of the document, so
// the key stays in its closure.
export const frameHelper = (key: string): string => `(function(){
var K=${JSON.stringify(key)},P=window.parent,S=String;
var cs=document.currentScript;if(cs&&cs.parentNode)cs.parentNode.removeChild(cs);
function post(m){P.postMessage(m,'*');}
window.__quorShowComment=function(id,x,y){post({type:'quor-review',action:'open',id:S(id),x:Number(x),y:Number(y)});};
document.addEventListener('contextmenu',function(e){var s=window.getSelection();if(!s||!s.rangeCount||s.isCollapsed)return;
var r=s.getRangeAt(0),q=r.toString();if(!q.trim())return;
var b=document.createRange();b.selectNodeContents(document.body);b.setEnd(r.startContainer,r.startOffset);
var a=document.createRange();a.selectNodeContents(document.body);a.setStart(r.endContainer,r.endOffset);
var an={quote:q},p=b.toString().slice(-32),x=a.toString().slice(0,32);if(p)an.prefix=p;if(x)an.suffix=x;
e.preventDefault();post({type:'quor-review',action:'menu',x:e.clientX,y:e.clientY,anchor:an});},true);
document.addEventListener('keydown',function(e){if(e.isTrusted===true&&(e.ctrlKey||e.metaKey)&&(e.key==='s'||e.key==='S')){e.preventDefault();e.stopImmediatePropagation();post({type:'quor-review',action:'save',key:K});}},true);
document.addEventListener('click',function(e){post({type:'quor-review',action:'click'});var t=e.target,a=t&&t.closest?t.closest('a[href]'):null;if(!a)return;
var h=a.getAttribute('href')||'';if(!h)return;e.preventDefault();if(h.charAt(0)!=='#')return;var id;try{id=decodeURIComponent(h.slice(1));}catch(x){id=h.slice(1);}
var el=document.getElementById(id);if(el)el.scrollIntoView();},true);
var t=0;window.addEventListener('scroll',function(){clearTimeout(t);t=setTimeout(function(){post({type:'quor-review',action:'scroll',y:window.scrollY});},100);});
window.addEventListener('message',function(e){if(e.source!==P)return;var d=e.data||{};
if(d.type==='quor-open'&&window.__quorOpenComment)window.__quorOpenComment(String(d.id));
if(d.type==='quor-scroll')window.scrollTo(0,Number(d.y)||0);});
})();`;

// The script saved inside reviewed HTML files, so that any browser shows the
// highlights and the comments. It builds every popup with textContent: a
// comment's text is never parsed as markup.
export const kCommentRuntime = `(function(){
if(window.__quorCommentsInit)return;window.__quorCommentsInit=true;
function run(){
var el=document.getElementById('quor-comments');if(!el)return;
var list;try{var t=el.textContent||'';list=t.trim()?JSON.parse(t):[];}catch(e){return;}
if(!Array.isArray(list)||!list.length)return;
var colours={comment:'#fde68a',tag:'#a7f3d0',mention:'#bfdbfe'};
function texts(){var out=[],s='',w=document.createTreeWalker(document.body,4),n;
while((n=w.nextNode())){if(n.parentElement&&n.parentElement.closest('[data-quor-id]'))continue;
out.push({n:n,a:s.length,b:s.length+n.data.length});s+=n.data;}return{s:s,nodes:out};}
function ce(a,b){var i=0;while(i<a.length&&i<b.length&&a[a.length-1-i]===b[b.length-1-i])i++;return i;}
function cb(a,b){var i=0;while(i<a.length&&i<b.length&&a[i]===b[i])i++;return i;}
function locate(an,t){if(!an||!an.quote)return -1;var q=an.quote,best=-1,score=-1,at=t.s.indexOf(q);
while(at>=0){var sc=(an.prefix?ce(t.s.slice(0,at),an.prefix):0)+(an.suffix?cb(t.s.slice(at+q.length),an.suffix):0);
if(sc>score){score=sc;best=at;}at=t.s.indexOf(q,at+1);}return best;}
var t=texts(),found=[];
list.forEach(function(th){var at=locate(th.anchor,t);if(at>=0)found.push({th:th,a:at,b:at+th.anchor.quote.length});});
found.sort(function(x,y){return y.a-x.a;});
function place(p){for(var i=0;i<t.nodes.length;i++){var e=t.nodes[i];if(p>=e.a&&p<=e.b)return{n:e.n,o:p-e.a};}return null;}
var marks={};
found.forEach(function(f){var s=place(f.a),e=place(f.b);if(!s||!e)return;
var r=document.createRange();try{r.setStart(s.n,s.o);r.setEnd(e.n,e.o);}catch(x){return;}
var m=document.createElement('mark');m.setAttribute('data-quor-id',String(f.th.id));
m.style.background=colours[f.th.kind]||colours.comment;m.style.color='inherit';
try{r.surroundContents(m);}catch(x){try{m.appendChild(r.extractContents());r.insertNode(m);}catch(y){return;}}
marks[f.th.id]=m;});
var open=null;
function close(){if(open){open.remove();open=null;}}
function popup(th,x,y){close();var p=document.createElement('div');p.setAttribute('data-quor-popup','');
p.style.cssText='position:absolute;z-index:2147483647;width:320px;background:#fff;color:#111;border:1px solid #ccc;border-radius:8px;padding:8px;font:13px sans-serif;box-shadow:0 4px 16px rgba(0,0,0,.2)';
var w=window.innerWidth||900;p.style.left=Math.max(6,Math.min(x,w-340))+window.scrollX+'px';p.style.top=y+10+window.scrollY+'px';
if(th.label){var h=document.createElement('div');h.textContent=(th.kind==='mention'?'@':'#')+th.label;h.style.fontWeight='600';p.appendChild(h);}
(th.thread||[]).forEach(function(msg){var d=document.createElement('div');d.style.marginTop='4px';
var a=document.createElement('b');a.textContent=String(msg.author||'');var b=document.createElement('div');b.textContent=String(msg.text||'');
d.appendChild(a);d.appendChild(b);p.appendChild(d);});
if(typeof window.__quorResolve==='function'){var btn=document.createElement('button');btn.textContent='Resolve';btn.style.marginTop='6px';
btn.addEventListener('click',function(){try{window.__quorResolve(th.id);}catch(e){}close();});p.appendChild(btn);}
document.body.appendChild(p);open=p;}
var byId={};list.forEach(function(th){byId[th.id]=th;});
document.addEventListener('click',function(ev){var tg=ev.target;if(!(tg instanceof Element)){close();return;}
if(open&&open.contains(tg))return;var m=tg.closest('[data-quor-id]');
if(m&&byId[m.getAttribute('data-quor-id')]){popup(byId[m.getAttribute('data-quor-id')],ev.clientX,ev.clientY);}else close();},true);
window.__quorOpenComment=function(id){var m=marks[id];if(!m)return false;m.scrollIntoView({block:'center'});
var r=m.getBoundingClientRect();popup(byId[id],r.left,r.top);return true;};
}
if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',run);else run();
})();`;

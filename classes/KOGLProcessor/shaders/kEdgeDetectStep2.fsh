// Edge thickening: the largest red value among the eight neighbours, as an opaque gray.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_tx;
uniform float u_ty;

float redAt(vec2 p)
{
    return texture2D(s_texture, p).r;
}

void main()
{
    vec2 d = vec2(1.0 / u_tx, 1.0 / u_ty);
    float r = redAt(v_texCoord + vec2(-d.x,  d.y));
    r = max(r, redAt(v_texCoord + vec2( 0.0,  d.y)));
    r = max(r, redAt(v_texCoord + vec2( d.x,  d.y)));
    r = max(r, redAt(v_texCoord + vec2(-d.x,  0.0)));
    r = max(r, redAt(v_texCoord + vec2( d.x,  0.0)));
    r = max(r, redAt(v_texCoord + vec2(-d.x, -d.y)));
    r = max(r, redAt(v_texCoord + vec2( 0.0, -d.y)));
    r = max(r, redAt(v_texCoord + vec2( d.x, -d.y)));
    gl_FragColor = vec4(vec3(r), 1.0);
}
